// The menus and the notification-area icon on GTK: a GtkMenu per showing,
// built from the kept table; a GtkStatusIcon for the tray.
#include "ShellMenus.h"

#include "BaseUI.h"
#include "UWnd.h"
#include "UWndMessages.h"

#include <gtk/gtk.h>

namespace {

// The top-level pop-up now on the screen, null when there is none. popupShellMenu sets it;
// closeShellMenu and onHidden clear it. The pointer itself owns nothing: the reference taken in
// popupShellMenu is given back by the idle callback in onHidden.
GtkWidget* g_shown = nullptr;

// Key under which fill stores the command on a widget. Separators and the parents of sub-menus
// carry no such data, so reading it from them gives 0.
constexpr const char* commandKey = "orvex-command";

// The window is looked up by its handle at the moment of the click, not kept as a pointer while
// the menu is open; when the lookup finds nothing the command is dropped.
void postCommand(UWndHandle owner, uint16_t command)
{
    if (UWnd* wnd = BaseUI::findWnd(owner))
        wnd->postMessage(WM_COMMAND, command, 0);
}

void onActivate(GtkMenuItem* item, gpointer data)
{
    const auto command = static_cast<uint16_t>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), commandKey)));
    postCommand(static_cast<UWndHandle>(reinterpret_cast<uintptr_t>(data)), command);
}

// Calls itself for each sub-menu, so nested items get the same owner handle and post their
// commands just as top-level ones do.
void fill(GtkMenuShell* shell, const std::vector<ShellMenuItem>& items, UWndHandle owner)
{
    for (const ShellMenuItem& item : items) {
        GtkWidget* widget = nullptr;
        if (item.kind == ShellMenuItem::Separator) {
            widget = gtk_separator_menu_item_new();
        } else if (item.kind == ShellMenuItem::Submenu) {
            widget = gtk_menu_item_new_with_label(item.text.c_str());
            GtkWidget* sub = gtk_menu_new();
            fill(GTK_MENU_SHELL(sub), item.children, owner);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
        } else {
            if (item.checked) {
                widget = gtk_check_menu_item_new_with_label(item.text.c_str());
                // Must come before the "activate" handler is connected: setting a check item
                // active emits that signal, and the command would be posted while the menu is
                // still being built.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
            } else {
                widget = gtk_menu_item_new_with_label(item.text.c_str());
            }
            g_object_set_data(G_OBJECT(widget), commandKey, GUINT_TO_POINTER(item.command));
            g_signal_connect(widget, "activate", G_CALLBACK(onActivate),
                             reinterpret_cast<gpointer>(static_cast<uintptr_t>(owner)));
        }
        gtk_menu_shell_append(shell, widget);
    }
}

void onHidden(GtkWidget* menu, gpointer)
{
    // The comparison protects a newer pop-up from being forgotten when an older one reports its
    // hiding.
    if (g_shown == menu)
        g_shown = nullptr;
    // Destroyed once the activation that hid it has run.
    g_idle_add(
        [](gpointer data) -> gboolean {
            // Destroying takes the menu apart; the unref then drops the reference popupShellMenu
            // took with g_object_ref_sink.
            gtk_widget_destroy(GTK_WIDGET(data));
            g_object_unref(data);
            return G_SOURCE_REMOVE;
        },
        menu);
}

// The first icon found on a top-level window, or null. The pixbuf stays the window's, so the
// caller must not unref it; only the list itself is freed here.
GdkPixbuf* programIcon()
{
    GdkPixbuf* icon = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at && !icon; at = at->next)
        icon = gtk_window_get_icon(GTK_WINDOW(at->data));
    g_list_free(windows);
    return icon;
}

class GtkTrayIcon final : public TrayIcon {
public:
    // Takes over the caller's reference to the icon, which the destructor releases.
    GtkTrayIcon(UWndHandle owner, uint32_t id, GtkStatusIcon* icon)
        : m_owner(owner)
        , m_id(id)
        , m_icon(icon)
    {
        g_signal_connect(m_icon, "button-press-event", G_CALLBACK(onButton), this);
        g_signal_connect(m_icon, "button-release-event", G_CALLBACK(onButton), this);
    }
    ~GtkTrayIcon() override
    {
        // The handlers hold a raw pointer to this object, so they go before the icon is released;
        // a click arriving later would otherwise reach a destroyed object.
        g_signal_handlers_disconnect_by_data(m_icon, this);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_visible(m_icon, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_unref(m_icon);
    }
    bool isShown() override
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        const bool embedded = gtk_status_icon_is_embedded(m_icon);
        G_GNUC_END_IGNORE_DEPRECATIONS
        return embedded;
    }
    void setTooltip(const UString& tooltip) override
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_tooltip_text(m_icon, tooltip.c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

private:
    // Translates GDK button events into the mouse messages the window expects. A left double click
    // arrives as press, release, press, double press, release, and so posts down, up, down, double
    // click, up. Other buttons give message 0, and FALSE leaves the event to further handlers.
    static gboolean onButton(GtkStatusIcon*, GdkEventButton* event, gpointer data)
    {
        auto* self = static_cast<GtkTrayIcon*>(data);
        uint32_t message = 0;
        if (event->type == GDK_BUTTON_PRESS)
            message = event->button == 3 ? WM_RBUTTONDOWN : event->button == 1 ? WM_LBUTTONDOWN : 0;
        else if (event->type == GDK_2BUTTON_PRESS)
            message = event->button == 1 ? WM_LBUTTONDBLCLK : 0;
        else if (event->type == GDK_BUTTON_RELEASE)
            message = event->button == 1 ? WM_LBUTTONUP : event->button == 3 ? WM_RBUTTONUP : 0;
        if (message == 0)
            return FALSE;
        if (UWnd* wnd = BaseUI::findWnd(self->m_owner))
            wnd->postMessage(WM_USER + 111, self->m_id, message);
        return TRUE;
    }

    UWndHandle m_owner;
    uint32_t m_id;
    GtkStatusIcon* m_icon;
};

} // namespace

bool popupShellMenu(const ShellMenu& menu, UWnd* owner)
{
    if (!owner)
        return false;
    closeShellMenu();
    GtkWidget* widget = gtk_menu_new();
    // Turns the floating reference of a new widget into one held here, which keeps the menu alive
    // until the idle callback in onHidden.
    g_object_ref_sink(widget);
    fill(GTK_MENU_SHELL(widget), menu.items, owner->getHandle());
    g_signal_connect(widget, "hide", G_CALLBACK(onHidden), nullptr);
    // For a GtkMenu this shows the items only; the menu itself appears with
    // gtk_menu_popup_at_pointer.
    gtk_widget_show_all(widget);
    g_shown = widget;
    // A copy that must be freed, or null when no event is being handled.
    GdkEvent* current = gtk_get_current_event();
    gtk_menu_popup_at_pointer(GTK_MENU(widget), current);
    if (current)
        gdk_event_free(current);
    return true;
}

std::vector<UString> shownShellMenuTexts()
{
    std::vector<UString> texts;
    if (!g_shown)
        return texts;
    GList* children = gtk_container_get_children(GTK_CONTAINER(g_shown));
    for (GList* at = children; at; at = at->next) {
        GtkWidget* child = GTK_WIDGET(at->data);
        // A separator is a GtkMenuItem too, so it has to be tested first.
        if (GTK_IS_SEPARATOR_MENU_ITEM(child))
            texts.emplace_back("-");
        else
            texts.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(child)));
    }
    g_list_free(children);
    return texts;
}

bool activateShownShellMenuItem(uint16_t command)
{
    if (!g_shown)
        return false;
    // Searches the top level only; items inside a sub-menu are not found.
    GList* children = gtk_container_get_children(GTK_CONTAINER(g_shown));
    GtkWidget* found = nullptr;
    for (GList* at = children; at && !found; at = at->next) {
        auto* child = GTK_WIDGET(at->data);
        if (GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(child), commandKey)) == command)
            found = child;
    }
    g_list_free(children);
    if (!found)
        return false;
    // TRUE also closes the menu. The hiding that follows defers destruction to an idle callback,
    // so the item outlives its own activation.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(g_shown), found, TRUE);
    return true;
}

void closeShellMenu()
{
    // Deactivating hides the menu, and onHidden then takes care of releasing it.
    if (g_shown)
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(g_shown));
    g_shown = nullptr;
}

std::unique_ptr<TrayIcon> TrayIcon::create(UWnd* owner, uint32_t id, const UString& tooltip)
{
    if (!owner)
        return nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf* picture = programIcon();
    // The status icon takes its own reference to the pixbuf, so the borrowed one needs no unref.
    GtkStatusIcon* icon = picture ? gtk_status_icon_new_from_pixbuf(picture)
                                  : gtk_status_icon_new_from_icon_name("application-x-executable");
    gtk_status_icon_set_visible(icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    auto tray = std::make_unique<GtkTrayIcon>(owner->getHandle(), id, icon);
    tray->setTooltip(tooltip);
    return tray;
}
