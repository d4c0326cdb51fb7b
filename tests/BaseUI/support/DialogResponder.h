#pragma once

// Answers the next GTK dialog that appears, from the UI loop the dialog runs,
// as a user would: a file chooser first gets the file name when one is given.
// What the dialog showed (title, filters, a save dialog's proposed name) is
// kept for the test to check.
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

namespace ui_test {

class DialogResponder {
public:
    DialogResponder(int response, std::string fileName = std::string())
        : m_response(response)
        , m_fileName(std::move(fileName))
    {
        m_source = g_timeout_add(10, &DialogResponder::poll, this);
    }
    ~DialogResponder()
    {
        if (GSource* source = g_main_context_find_source_by_id(nullptr, m_source))
            g_source_destroy(source);
    }
    DialogResponder(const DialogResponder&) = delete;
    DialogResponder& operator=(const DialogResponder&) = delete;

    std::string title;
    std::vector<std::string> filterNames;
    // The name a save dialog proposed.
    std::string proposedName;
    bool answered = false;

private:
    static gboolean poll(gpointer data)
    {
        auto* self = static_cast<DialogResponder*>(data);
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* dialog = nullptr;
        for (GList* item = windows; item; item = item->next)
            if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                dialog = GTK_WIDGET(item->data);
        g_list_free(windows);
        if (!dialog)
            return self->answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        if (!self->m_seen) {
            // First sight: read it and fill it in; the chooser loads its
            // folder in the background, so the answer comes at a later turn.
            self->m_seen = true;
            const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
            self->title = title ? title : "";
            if (GTK_IS_FILE_CHOOSER(dialog)) {
                GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
                GSList* filters = gtk_file_chooser_list_filters(chooser);
                for (GSList* f = filters; f; f = f->next)
                    self->filterNames.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
                g_slist_free(filters);
                const bool save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
                if (save) {
                    gchar* name = gtk_file_chooser_get_current_name(chooser);
                    self->proposedName = name ? name : "";
                    g_free(name);
                }
                if (!self->m_fileName.empty() && save) {
                    // A user names the file in its folder, whether it exists or not.
                    gchar* folder = g_path_get_dirname(self->m_fileName.c_str());
                    gchar* name = g_path_get_basename(self->m_fileName.c_str());
                    gtk_file_chooser_set_current_folder(chooser, folder);
                    gtk_file_chooser_set_current_name(chooser, name);
                    g_free(folder);
                    g_free(name);
                } else if (!self->m_fileName.empty()) {
                    gtk_file_chooser_set_filename(chooser, self->m_fileName.c_str());
                }
            }
            return G_SOURCE_CONTINUE;
        }
        // Again at each turn until the dialog accepts it and goes.
        self->answered = true;
        gtk_dialog_response(GTK_DIALOG(dialog), self->m_response);
        return G_SOURCE_CONTINUE;
    }

    bool m_seen = false;
    int m_response;
    std::string m_fileName;
    guint m_source = 0;
};

} // namespace ui_test
