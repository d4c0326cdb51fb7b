#pragma once

#include "UView.h"

#include <vector>

// Shows a text in a small markdown dialect as a flow of text and picture
// shapes: headings of six sizes, bold and italic spans, pictures, links and
// line breaks, wrapped at the view's width. No document model is kept: every
// rendering turns the source into a flat list of tokens, and the tokens into
// the shapes of the view's flow layout.
//
// A token is a text: its first character is "." when it starts a new line and
// "," when it continues the current one; the second is the kind (blank text,
// "#" heading, "*" bold, "_" italic, "!" picture, "[" link); then a heading's
// level digit; then a blank and the content (a link's label, "]" and its
// address). A text keeps one blank at an end where it meets a span, a picture
// or a link on its line, and a blank between two of them is a text of its own;
// a new-line text with nothing in it is an empty line.
//
// A heading is one shape of its own line. The texts of a line (plain, bold,
// italic and links) flow as a paragraph does: a text that starts after others
// fills the rest of their line and wraps at the view's width, one shape per
// line it takes, so that the next span goes on where it ended. Every line is
// as high as its highest shape. A picture that cannot be shown takes no room.
// Each change of the width lays the texts out again.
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
    // Builds the shapes again for a new width, then the flow places them.
    void relayout() override;

    // Stores the source; renders it at once when the view has a parent (the
    // same source again changes nothing).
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
    // The width the flow lays the shapes out in; 0 or less before the view
    // has one.
    int32_t layoutWidth();
    // Makes the shapes of the tokens for the width and places them; `fresh`
    // the first time for these tokens.
    void build(int32_t width, bool fresh);

    UString m_source;
    std::vector<UString> m_tokens;
    // The width the shapes were made for; none yet while m_built is false.
    bool m_built = false;
    int32_t m_builtWidth = 0;
    // Usually an ancestor; checked in the live-object registry before use.
    UGroup* m_host = nullptr;
};
