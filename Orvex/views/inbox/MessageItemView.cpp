/*
 * Lays out one message as a row and reduces its marked-up content to a plain one-line preview. The
 * row handles hovering itself by changing the delete picture's opacity, but passes a click on it
 * to the list that owns the deletion. Login state decides whether that picture shows and reacts.
 * The unread dot and the picture are looked up among the children when needed, by class and by ID.
 */
#include "MessageItemView.h"

#include "MessagesView.h"
#include "UEllipse.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "UText.h"

#include <string>

namespace {

// The title takes 40 of this and the preview 30, which leaves 10.
constexpr int32_t rowHeight = 80;
// Counted on the raw content, before the markup goes; the replacements never lengthen the text, so
// the preview is at most this long.
constexpr int32_t previewLength = 252;
constexpr int32_t unreadRed = static_cast<int32_t>(0xFFFF0000u);
constexpr int32_t previewGrey = static_cast<int32_t>(0xFF808080u);
// The delete button's opacity at rest, over the button, and once the pointer
// left the row.
constexpr int32_t deleteAtRest = 15;
constexpr int32_t deleteShown = 100;
constexpr int32_t deleteLeftRow = 10;
constexpr int32_t anchorFitted = 8;
// The picture is the caption's white cross: darkened, it shows on the row.
constexpr int32_t deleteBright = 20;

// Must match the ID that onCreated gives the delete picture, or the opacity stops changing.
const UString deleteSelector("#delete");

} // namespace

MessageItemView::MessageItemView(const UString& styleName, const Message& message, bool loggedIn, MessagesView* list)
    : UView(styleName)
    , m_message(message)
    , m_loggedIn(loggedIn)
    , m_list(list)
{
}

MessageItemView::~MessageItemView() = default;

void MessageItemView::onCreated()
{
    UView::onCreated();
    // The row takes the pointer itself, while the dot, title and preview are set to take none, so
    // hovering over them counts for the row.
    setPointerEvents(PointerSelf);
    setHeight(rowHeight);
    UFlowLayout* flow = getFlowLayout(UString());

    if (m_message.hasRead == StateUnread) {
        auto* dot = new UEllipse();
        dot->setPointerEvents(PointerNone);
        dot->setFill(unreadRed);
        dot->setWidth(10)->setHeight(20);
        // The paddings leave a round dot: 20 - 7 - 7 = 6 high and 10 - 2 - 2 = 6 wide.
        dot->setPaddingTop(7);
        dot->setPaddingBottom(7);
        dot->setPaddingLeft(2);
        dot->setPaddingRight(2);
        flow->placeItem(dot, 0, 0);
    }
    if (m_message.type == "task") {
        auto* task = new UImage(UString("task.png"));
        task->setHeight(20);
        flow->placeItem(task, 2, 0);
    }
    auto* title = new UText(m_message.title);
    title->setPointerEvents(PointerNone);
    title->setHeight(40);
    flow->placeItem(title, 2, 0);

    auto* preview = new UText(makePreviewText(m_message.content));
    preview->setPointerEvents(PointerNone);
    preview->setHeight(30);
    preview->setPaddingBottom(3);
    preview->setLeft(0)->setToRight(0);
    preview->setLineAnchor(UString("start"));
    preview->setTextColor(previewGrey);
    flow->placeItem(preview, 1, 0);

    auto* remove = new UImage(UString("uw_close.png"));
    remove->setID(UString("delete"));
    remove->setPointerEvents(PointerSelf);
    remove->setToBottom(0)->setToRight(0)->setHeight(10)->setWidth(10);
    remove->setAlpha(deleteAtRest);
    remove->setBright(deleteBright);
    remove->setPaddingBottom(1);
    remove->setAnchor(anchorFitted);
    remove->setHidden(!m_loggedIn);
    flow->placeItem(remove, 2, 2);

    remove->addEventHandler(UString("click"), [this](UShape*, void*) { return m_loggedIn ? onDeleteClick() : 0; });
    remove->addEventHandler(UString("mousein"), [this](UShape*, void*) {
        setDeleteAlpha(deleteShown);
        return 0;
    });
    remove->addEventHandler(UString("mouseout"), [this](UShape*, void*) {
        setDeleteAlpha(deleteAtRest);
        return 0;
    });
    addEventHandler(UString("mousein"), [this](UShape*, void*) {
        setDeleteAlpha(deleteShown);
        return 0;
    });
    addEventHandler(UString("mouseout"), [this](UShape*, void*) {
        setDeleteAlpha(deleteLeftRow);
        return 0;
    });
}

// The hover handlers are added whether or not the user is logged in; this check keeps them from
// touching the hidden picture.
void MessageItemView::setDeleteAlpha(int32_t alpha)
{
    if (!m_loggedIn)
        return;
    if (auto* remove = dynamic_cast<UImage*>(findChild(deleteSelector, false)))
        remove->setAlpha(alpha);
}

int MessageItemView::onDeleteClick()
{
    // Nothing of the row is used after this call, which matters if the list drops the row while
    // deleting.
    if (m_list)
        m_list->deleteMessage(m_message);
    return 1;
}

// A row without a dot is left alone, so a repeated call after the dot is gone does nothing. The
// row's own message keeps its hasRead value.
void MessageItemView::removeUnreadMark()
{
    if (UShape* dot = findChild(UString("UEllipse"), false)) {
        dot->deleteLater(0);
        relayout();
    }
}

UString MessageItemView::makePreviewText(const UString& content)
{
    // The cut comes first: a token cut in half stays as it is.
    UString text = content.substring(0, previewLength);
    // These go without a blank in their place, so that "<strong>b</strong>old" stays one word,
    // "bold".
    for (const char* tag : {"<p>", "</p>", "<strong>", "</strong>"})
        text = text.replace(UString(tag), UString());
    // The order matters: "\r\n" goes before "\n", or a stray "\r" would stay behind. "Hi\r\n###
    // **New**" turns into "Hi", five blanks, "New" and a blank, which the loop below and the final
    // trim reduce to "Hi New".
    for (const char* mark : {"\r\n", "\n", "\t", "###", "**"})
        text = text.replace(UString(mark), UString(" "));
    for (const char* placeholder : {"![enter image description here]", "\"enter image title here\""})
        text = text.replace(UString(placeholder), UString());
    for (const char* tag : {"</center>", "<center>"})
        text = text.replace(UString(tag), UString(" "));
    // The marks taken out leave their blanks beside the words' own: the
    // preview reads as plain text, one blank between words.
    std::string plain;
    for (const char c : text.str()) {
        if (c == ' ' && (plain.empty() || plain.back() == ' '))
            continue;
        plain.push_back(c);
    }
    // The loop lets no two blanks stand together, so at most one is left at the end and a single
    // removal is enough.
    if (!plain.empty() && plain.back() == ' ')
        plain.pop_back();
    return UString(std::move(plain));
}
