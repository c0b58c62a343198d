// Driving GTK dialogs from the tests on the test program's private X server.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace SettingsTests {

// True once GTK runs on the private X server; else the reason it does not.
bool GtkReady(std::string* reason);

// Acts on the dialogs that open while the code under test runs their modal loops: each step waits for a
// shown dialog of its kind and acts on it; an action that returns false runs again on the next tick.
// A step not done within the deadline cancels its dialog, so that a failing test does not hang.
class DialogDriver {
public:
    using Match = std::function<bool(GtkWidget*)>;
    using Action = std::function<bool(GtkDialog*)>;

    void Then(Match match, Action action) { m_steps.push_back({std::move(match), std::move(action)}); }
    void Start()
    {
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        m_source = g_timeout_add(20, &DialogDriver::Tick, this);
    }
    ~DialogDriver()
    {
        if (m_source != 0)
            g_source_remove(m_source);
    }
    bool Done() const { return m_next == m_steps.size(); }

private:
    struct TStep {
        Match match;
        Action action;
    };
    static gboolean Tick(gpointer self) { return static_cast<DialogDriver*>(self)->Step() ? TRUE : FALSE; }
    bool Step()
    {
        if (Done()) {
            m_source = 0;
            return false;
        }
        GtkWidget* dialog = FindShown(m_steps[m_next].match);
        if (dialog == nullptr)
            return true;
        if (std::chrono::steady_clock::now() > m_deadline) {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return true;
        }
        if (m_steps[m_next].action(GTK_DIALOG(dialog)))
            ++m_next;
        return true;
    }
    static GtkWidget* FindShown(const Match& match)
    {
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* w = windows; w != nullptr && found == nullptr; w = w->next) {
            GtkWidget* widget = GTK_WIDGET(w->data);
            if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget) && match(widget))
                found = widget;
        }
        g_list_free(windows);
        return found;
    }

    std::vector<TStep> m_steps;
    size_t m_next = 0;
    guint m_source = 0;
    std::chrono::steady_clock::time_point m_deadline;
};

// Gives the dialog its response once the driver's step is over: a response whose handling opens a
// modal box of its own must not run inside the step, or the driver could not act on that box.
inline void RespondLater(GtkDialog* dialog, int response)
{
    struct TResponse {
        GtkDialog* dialog;
        int response;
    };
    g_idle_add(
        [](gpointer data) {
            auto* later = static_cast<TResponse*>(data);
            gtk_dialog_response(later->dialog, later->response);
            delete later;
            return G_SOURCE_REMOVE;
        },
        new TResponse{dialog, response});
}

// The text a message box shows.
inline std::string MessageText(GtkDialog* box)
{
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    std::string shown = text != nullptr ? text : "";
    g_free(text);
    return shown;
}

// A step that keeps a message box's text in `shown`, answers it with OK and then does `afterwards`.
inline DialogDriver::Action AnswerMessage(std::string* shown, std::function<void()> afterwards)
{
    return [shown, afterwards = std::move(afterwards)](GtkDialog* box) {
        *shown = MessageText(box);
        gtk_dialog_response(box, GTK_RESPONSE_OK);
        afterwards();
        return true;
    };
}

inline void FindTreeViewIn(GtkWidget* widget, gpointer found)
{
    auto* result = static_cast<GtkWidget**>(found);
    if (*result != nullptr)
        return;
    if (GTK_IS_TREE_VIEW(widget))
        *result = widget;
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), FindTreeViewIn, found);
}

// The first tree view inside the widget: in a file chooser, its list of files.
inline GtkWidget* FindTreeView(GtkWidget* widget)
{
    GtkWidget* found = nullptr;
    FindTreeViewIn(widget, &found);
    return found;
}

inline bool IsChooser(GtkWidget* widget)
{
    return GTK_IS_FILE_CHOOSER_DIALOG(widget);
}

inline bool IsMessage(GtkWidget* widget)
{
    return GTK_IS_MESSAGE_DIALOG(widget);
}

}  // namespace SettingsTests
