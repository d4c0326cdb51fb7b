#include "GtkBoxBackend.h"

#include "BaseUI.h"
#include "Log.h"
#include "ULocalization.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <string>

namespace {

bool hasDisplay()
{
    return gdk_display_get_default() != nullptr;
}

// The GTK window behind a toolkit window's handle (its X11 window id), or null.
GtkWindow* ownerWindow(UWndHandle handle)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!handle || !display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    GdkWindow* window = gdk_x11_window_lookup_for_display(display, static_cast<Window>(handle));
    if (!window)
        return nullptr;
    gpointer data = nullptr;
    gdk_window_get_user_data(gdk_window_get_toplevel(window), &data);
    if (!data || !GTK_IS_WIDGET(data))
        return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(data));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Modal over the owner and centred on it; centred on the screen without one.
void placeOver(GtkWidget* dialog, GtkWindow* owner)
{
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (owner) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    }
}

UString translated(const char* text)
{
    return ULocalization::tr(UString(text));
}

// File patterns match letters in either case, as the file names of the
// patterns' home system do: "*.png" also offers "PHOTO.PNG". "*.*" means
// every file there, dotted or not.
std::string caseFreePattern(const UString& pattern)
{
    if (pattern == "*.*")
        return "*";
    std::string out;
    for (const unsigned char c : pattern.str()) {
        if (std::isalpha(c)) {
            out += '[';
            out += static_cast<char>(std::tolower(c));
            out += static_cast<char>(std::toupper(c));
            out += ']';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void addFilters(GtkFileChooser* chooser, const std::vector<UBoxBackend::Filter>& filters)
{
    for (const UBoxBackend::Filter& filter : filters) {
        GtkFileFilter* gtkFilter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtkFilter, filter.display.c_str());
        gtk_file_filter_add_pattern(gtkFilter, caseFreePattern(filter.pattern).c_str());
        gtk_file_chooser_add_filter(chooser, gtkFilter);    // the chooser takes it
    }
}

// Starts the chooser where the initial path points: a folder opens there, a
// file is selected (open) or proposed by name in its folder (save).
void applyInitialPath(GtkFileChooser* chooser, const UString& initialPath, bool save)
{
    if (initialPath.isEmpty())
        return;
    const std::string path = initialPath.replace(UString("\\"), UString("/")).str();
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    gchar* folder = g_path_get_dirname(path.c_str());
    gchar* name = g_path_get_basename(path.c_str());
    if (g_file_test(folder, G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, folder);
    if (save)
        gtk_file_chooser_set_current_name(chooser, name);
    else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        gtk_file_chooser_set_filename(chooser, path.c_str());
    g_free(folder);
    g_free(name);
}

UString chosenFile(GtkFileChooser* chooser)
{
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (!name)
        return UString();
    UString result(name);
    g_free(name);
    return result;
}

// Asks before a name completed with the default extension replaces a file.
bool confirmReplace(GtkWindow* parent, const UString& path)
{
    gchar* base = g_path_get_basename(path.c_str());
    const UString question = translated("The file already exists. Do you want to replace it?");
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                               "%s", base);
    g_free(base);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.c_str());
    placeOver(dialog, parent);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_YES;
}

// The path a save dialog's name field names: an absolute path, one from the
// home folder ("~/"), or a name in the folder the dialog shows. Empty when
// the field is empty or the dialog shows no folder.
std::string typedPath(GtkFileChooser* chooser)
{
    gchar* typed = gtk_file_chooser_get_current_name(chooser);
    const std::string name = typed ? typed : "";
    g_free(typed);
    if (name.empty())
        return std::string();
    if (name[0] == '/')
        return name;
    if (name[0] == '~' && (name.size() == 1 || name[1] == '/'))
        return std::string(g_get_home_dir()) + name.substr(1);
    gchar* folder = gtk_file_chooser_get_current_folder(chooser);
    if (!folder)
        return std::string();
    std::string path = std::string(folder) + "/" + name;
    g_free(folder);
    return path;
}

// Return in a save dialog's name field takes the name typed, at once. The
// chooser answers Return only once it has looked into the typed name's
// folder, so a Return typed right after the name left the dialog open. A
// name that is a folder is left to the chooser, which opens it.
struct ReturnSaves {
    GtkWidget* dialog = nullptr;
    UString path;    // taken on Return; empty until then
};

void onNameActivated(GtkEntry* entry, gpointer data)
{
    auto* saves = static_cast<ReturnSaves*>(data);
    const std::string path = typedPath(GTK_FILE_CHOOSER(saves->dialog));
    if (path.empty() || g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
        return;
    saves->path = UString(path);
    g_signal_stop_emission_by_name(entry, "activate");
    gtk_dialog_response(GTK_DIALOG(saves->dialog), GTK_RESPONSE_ACCEPT);
}

// The chooser's name field, somewhere in the dialog's own widgets.
void findNameEntry(GtkWidget* widget, gpointer found)
{
    auto* entry = static_cast<GtkWidget**>(found);
    if (*entry)
        return;
    if (GTK_IS_ENTRY(widget) && std::string(G_OBJECT_TYPE_NAME(widget)) == "GtkFileChooserEntry") {
        *entry = widget;
        return;
    }
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), findNameEntry, found);
}

// A modal file chooser over the owner, local files only; none without a
// display. Destroyed with the object.
struct Chooser {
    Chooser(UWndHandle owner, GtkFileChooserAction action, const char* title, const char* accept)
    {
        if (!hasDisplay())
            return;
        GtkWindow* parent = ownerWindow(owner);
        dialog = gtk_file_chooser_dialog_new(translated(title).c_str(), parent, action, translated("Cancel").c_str(),
                                             GTK_RESPONSE_CANCEL, translated(accept).c_str(), GTK_RESPONSE_ACCEPT,
                                             nullptr);
        gtk_file_chooser_set_local_only(chooser(), TRUE);
        placeOver(dialog, parent);
    }
    ~Chooser()
    {
        if (dialog)
            gtk_widget_destroy(dialog);
    }
    Chooser(const Chooser&) = delete;
    Chooser& operator=(const Chooser&) = delete;

    GtkFileChooser* chooser() const { return GTK_FILE_CHOOSER(dialog); }
    // True when the user accepted.
    bool run() { return gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT; }

    GtkWidget* dialog = nullptr;
};

} // namespace

uptr<UBoxBackend> UBoxBackend::createPlatform()
{
    return std::make_unique<GtkBoxBackend>();
}

int GtkBoxBackend::messageBox(const UString& caption, const UString& text, int kind, UWndHandle owner)
{
    if (!hasDisplay()) {
        ULOG_WARN("No display for the message box \"%s\"", text.c_str());
        return BaseUI::BoxOther;
    }
    GtkMessageType type = GTK_MESSAGE_OTHER;    // information and wait boxes carry no icon
    GtkButtonsType buttons = GTK_BUTTONS_OK;
    if (kind == BaseUI::BoxWarning)
        type = GTK_MESSAGE_WARNING;
    else if (kind == BaseUI::BoxError)
        type = GTK_MESSAGE_ERROR;
    else if (kind == BaseUI::BoxQuestion) {
        type = GTK_MESSAGE_QUESTION;
        buttons = GTK_BUTTONS_YES_NO;
    }
    GtkWindow* parent = ownerWindow(owner);
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    placeOver(dialog, parent);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    switch (response) {
    case GTK_RESPONSE_OK:
        return BaseUI::BoxOk;
    case GTK_RESPONSE_YES:
        return BaseUI::BoxYes;
    case GTK_RESPONSE_NO:
        return BaseUI::BoxNo;
    default:
        return BaseUI::BoxOther;
    }
}

UString GtkBoxBackend::openFile(const FileRequest& request)
{
    Chooser chooser(request.owner, GTK_FILE_CHOOSER_ACTION_OPEN, "Open", "Open");
    if (!chooser.dialog)
        return UString();
    addFilters(chooser.chooser(), request.filters);
    applyInitialPath(chooser.chooser(), request.initialPath, false);
    return chooser.run() ? chosenFile(chooser.chooser()) : UString();
}

UString GtkBoxBackend::saveFile(const FileRequest& request)
{
    Chooser chooser(request.owner, GTK_FILE_CHOOSER_ACTION_SAVE, "Save As", "Save");
    if (!chooser.dialog)
        return UString();
    gtk_file_chooser_set_do_overwrite_confirmation(chooser.chooser(), TRUE);
    addFilters(chooser.chooser(), request.filters);
    applyInitialPath(chooser.chooser(), request.initialPath, true);
    ReturnSaves saves;
    saves.dialog = chooser.dialog;
    GtkWidget* nameEntry = nullptr;
    findNameEntry(chooser.dialog, &nameEntry);
    if (nameEntry)
        g_signal_connect(nameEntry, "activate", G_CALLBACK(onNameActivated), &saves);
    while (chooser.run()) {
        const bool byReturn = !saves.path.isEmpty();
        const UString typed = byReturn ? saves.path : chosenFile(chooser.chooser());
        saves.path = UString();
        // The chooser asked about a file it chose itself, not about one taken
        // on Return.
        if (byReturn && g_file_test(typed.c_str(), G_FILE_TEST_EXISTS)
            && !confirmReplace(GTK_WINDOW(chooser.dialog), typed))
            continue;
        const UString completed = withDefaultExtension(typed, request.defaultExtension);
        // The chooser asked about the typed name only; the completed name may
        // be another file that exists.
        if (completed != typed && g_file_test(completed.c_str(), G_FILE_TEST_EXISTS)
            && !confirmReplace(GTK_WINDOW(chooser.dialog), completed))
            continue;
        return completed;
    }
    return UString();
}

UString GtkBoxBackend::browseFolder(UWndHandle owner)
{
    Chooser chooser(owner, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Select Folder", "Select");
    if (!chooser.dialog)
        return UString();
    return chooser.run() ? chosenFile(chooser.chooser()) : UString();
}
