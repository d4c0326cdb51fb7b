#pragma once

#include "UView.h"

#include <vector>

// Shows a text in a small markdown dialect as a flow of text and picture
// shapes: headings of six sizes, bold and italic spans, pictures, links and
// line breaks, wrapped at the view's width. No document model is kept: every
// rendering turns the source into a flat list of tokens, and each token into
// one shape of the view's flow layout.
//
// A token is a text: its first character is "." when it starts a new line and
// "," when it continues the current one; the second is the kind (blank text,
// "#" heading, "*" bold, "_" italic, "!" picture, "[" link); then a heading's
// level digit; then a blank and the content (a link's label, "]" and its
// address).
//
// A click on a link opens its address in a browser (http and https only) and,
// when the view was given a host controller view, sends "openUrl" with the
// address to the host's controller. Pictures come from http and https
// addresses or from the theme's images, never from a path the text names.
//
// UI thread only.
class UMarkdown : public UView {
    U_DECLARE_CLASS(UMarkdown)
public:
    // "PointerEvents" 1.
    explicit UMarkdown(const UString& name = UString());
    // The host (a controller view, not owned) receives the links' "openUrl".
    UMarkdown(UGroup* host, const UString& name);
    ~UMarkdown() override;

    // The view's own building, then the source's shapes.
    void onCreated() override;

    // Stores the source; renders it at once when the view has a parent.
    virtual void setText(const UString& source);
    virtual UString getText() const { return m_source; }
    // Rebuilds the view's shapes from the source.
    virtual void render();

    // The source as tokens, in order, appended to the list.
    static void tokenize(const UString& source, std::vector<UString>& tokens);
    // True for what a picture token may load: an http or https address, or
    // the name of a theme image (no folder above it, no absolute path, no
    // scheme).
    static bool isPictureAllowed(const UString& source);

private:
    int onLinkClick(const UString& address);

    UString m_source;
    // Usually an ancestor; checked in the live-object registry before use.
    UGroup* m_host = nullptr;
};
