/*
 * Makes registry values from plain data, each factory setting the type together with the field
 * that belongs to it. The other fields keep their defaults, so the defaulted == compares equal
 * content as equal.
 */
#include "Registry.h"

RegistryValue RegistryValue::string(const std::string& text)
{
    RegistryValue value;
    value.type = RegistryType::String;
    value.text = text;
    return value;
}

RegistryValue RegistryValue::dword(uint32_t number)
{
    RegistryValue value;
    value.type = RegistryType::DWord;
    value.number = number;
    return value;
}

RegistryValue RegistryValue::qword(uint64_t number)
{
    RegistryValue value;
    value.type = RegistryType::QWord;
    value.number = number;
    return value;
}

RegistryValue RegistryValue::binary(const std::vector<uint8_t>& bytes)
{
    RegistryValue value;
    value.type = RegistryType::Binary;
    value.bytes = bytes;
    return value;
}
