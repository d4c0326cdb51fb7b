#pragma once

#include "UJsonDocument.h"

struct cJSON;
class UJsonDocumentImpl;

// The three item classes of the JSON document: scalars, objects and arrays.
// Each holds its document and its node, neither owned.

class UJsonValueImpl : public UJsonItem {
public:
    UJsonValueImpl(UJsonDocumentImpl* document = nullptr, cJSON* node = nullptr);
    int getType() const override { return 0; }
    UJsonDocument* getDocument() const override;
    void* getHandle() const override { return m_node; }
    UString toString() const override;

private:
    UJsonDocumentImpl* m_document;
    cJSON* m_node;
};

class UJsonObjectImpl : public UJsonObject {
public:
    UJsonObjectImpl(UJsonDocumentImpl* document = nullptr, cJSON* node = nullptr);
    // Writes the member (names match without regard to letter case): a null
    // value removes the first match; a match is replaced in place under the name
    // as now given; otherwise the member is appended. Always true.
    bool setAttribute(const UString& name, const UValue& value) override;
    UClass* getClass() const override;
    int getType() const override { return 1; }
    UJsonDocument* getDocument() const override;
    void* getHandle() const override { return m_node; }
    UString toString() const override;
    UValue get(const UString& name, const UValue& defaultValue) const override;
    std::vector<UString> getMemberNames() const override;

private:
    UJsonDocumentImpl* m_document;
    cJSON* m_node;
};

class UJsonArrayImpl : public UJsonArray {
public:
    UJsonArrayImpl(UJsonDocumentImpl* document = nullptr, cJSON* node = nullptr);
    UClass* getClass() const override;
    int getType() const override { return 2; }
    UJsonDocument* getDocument() const override;
    void* getHandle() const override { return m_node; }
    UString toString() const override;
    iterator begin() const override;
    iterator end() const override { return iterator(); }
    int size() const override;
    UValue get(int index) const override;
    UJsonArray* append(const UValue& value) override;
    UJsonArray* appendStrings(const std::vector<UString>& values) override;
    UJsonArray* appendNumbers(const std::vector<double>& values) override;
    UJsonArray* appendItems(const std::vector<UJsonItem*>& items) override;

private:
    UJsonDocumentImpl* m_document;
    cJSON* m_node;
};
