#include "platform/gui/WebBrowser.h"

#include <webkit2/webkit2.h>
#include <cstdio>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "platform/CodePage.h"

namespace platform {

namespace {

WebKitWebView* WebKitView(wxWebView* view) {
    return view ? WEBKIT_WEB_VIEW(view->GetNativeBackend()) : nullptr;
}

std::string Text(const char* text) { return text ? text : ""; }

// Tells the browser, from every frame, whether the page's focus is in an
// editable element: an input that takes text, a textarea (neither read-only),
// or contenteditable content. A frame whose focus is in a child frame leaves
// the telling to that frame.
constexpr char kEditingHandler[] = "keloPageEditing";
constexpr char kEditingScript[] = R"js((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.keloPageEditing;
  if (!handler) return;
  var notText = /^(button|checkbox|color|file|hidden|image|radio|range|reset|submit)$/i;
  function focused() {
    var e = document.activeElement;
    while (e && e.shadowRoot && e.shadowRoot.activeElement) e = e.shadowRoot.activeElement;
    return e;
  }
  function report() {
    var e = focused();
    if (e && (e.tagName === 'IFRAME' || e.tagName === 'FRAME')) return;
    var editable = !!e && (e.isContentEditable ||
        ((e.tagName === 'TEXTAREA' || (e.tagName === 'INPUT' && !notText.test(e.type))) && !e.readOnly));
    handler.postMessage(editable);
  }
  document.addEventListener('focusin', report, true);
  document.addEventListener('focusout', report, true);
})();)js";

}  // namespace

// The GTK signal handlers on the WebKitWebView; data is the browser.
struct WebBrowser::GtkHandlers {
    static void LoadChanged(WebKitWebView*, WebKitLoadEvent loadEvent, gpointer data) {
        static_cast<WebBrowser*>(data)->OnLoadChanged(loadEvent);
    }
    static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent loadEvent, gchar* uri, GError* error, gpointer data) {
        static_cast<WebBrowser*>(data)->OnLoadFailed(loadEvent, Text(uri), error);
        return FALSE;  // WebKit shows its error page
    }
    static gboolean Button(GtkWidget*, GdkEventButton* event, gpointer data) {
        WebMouseButton button;
        button.button = static_cast<int>(event->button);
        button.release = event->type == GDK_BUTTON_RELEASE;
        button.doublePress = event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS;
        return static_cast<WebBrowser*>(data)->FilterMouse(button) ? TRUE : FALSE;
    }
    static void PageEditing(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        auto* browser = static_cast<WebBrowser*>(data);
        const bool editing = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (editing == browser->m_pageEditing) return;
        browser->m_pageEditing = editing;
        if (browser->m_editingObserver) browser->m_editingObserver(editing);
    }
    static gboolean Key(GtkWidget*, GdkEventKey* event, gpointer data) {
        // Keys typed into an editable element of the page are the page's alone.
        if (static_cast<WebBrowser*>(data)->m_pageEditing) return FALSE;
        WebKey key;
        key.code = event->keyval >= 0x20 && event->keyval < 0x7F ? static_cast<int>(event->keyval) : 0;
        key.release = event->type == GDK_KEY_RELEASE;
        key.control = (event->state & GDK_CONTROL_MASK) != 0;
        key.shift = (event->state & GDK_SHIFT_MASK) != 0;
        key.alt = (event->state & GDK_MOD1_MASK) != 0;
        return static_cast<WebBrowser*>(data)->FilterKey(key) ? TRUE : FALSE;
    }
};

// One ReadDocument in flight: the character set first, then the bytes. It
// holds a reference to the main resource it reads, so a navigation meanwhile
// is seen as a different resource.
struct WebBrowser::PendingRead {
    WebBrowser* owner;
    GCancellable* cancellable;
    WebKitWebResource* resource;
    WebDocument document;
    std::function<void(const WebDocument&)> done;

    ~PendingRead() {
        g_object_unref(resource);
        g_object_unref(cancellable);
    }

    // Gives the answer unless the browser is gone; frees this.
    void Finish() {
        if (!g_cancellable_is_cancelled(cancellable) && done) done(document);
        delete this;
    }

    static void CharsetReady(GObject* source, GAsyncResult* result, gpointer data) {
        auto* read = static_cast<PendingRead*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
            if (jsc_value_is_string(value)) {
                char* charset = jsc_value_to_string(value);
                read->document.charset = Text(charset);
                g_free(charset);
            }
            g_object_unref(value);
        }
        if (error) g_error_free(error);
        if (g_cancellable_is_cancelled(read->cancellable) || !value ||
            webkit_web_view_get_main_resource(WEBKIT_WEB_VIEW(source)) != read->resource) {
            read->Finish();  // the browser is gone, or a new document came meanwhile
            return;
        }
        webkit_web_resource_get_data(read->resource, read->cancellable, &PendingRead::DataReady, read);
    }

    static void DataReady(GObject*, GAsyncResult* result, gpointer data) {
        auto* read = static_cast<PendingRead*>(data);
        GError* error = nullptr;
        gsize lengthBytes = 0;
        guchar* bytes = webkit_web_resource_get_data_finish(read->resource, result, &lengthBytes, &error);
        if (bytes) {
            read->document.read = true;
            std::string_view raw(reinterpret_cast<const char*>(bytes), lengthBytes);
            CString utf8;
            read->document.converted = CharsetToUtf8(read->document.charset, raw, utf8);
            read->document.utf8 = utf8.str();
            g_free(bytes);
        }
        if (error) g_error_free(error);
        read->Finish();
    }
};

WebBrowser::WebBrowser(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxBORDER_NONE), m_cancellable(g_cancellable_new()) {
    m_view = wxWebView::New(this, wxID_ANY, "", wxDefaultPosition, size, wxWebViewBackendWebKit,
                            wxBORDER_NONE);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_view, 1, wxEXPAND);
    SetSizer(sizer);

    m_view->Bind(wxEVT_WEBVIEW_NAVIGATING, &WebBrowser::OnNavigatingEvent, this);
    m_view->Bind(wxEVT_WEBVIEW_NEWWINDOW, &WebBrowser::OnNewWindowEvent, this);

    WebKitWebView* web = WebKitView(m_view);
    g_signal_connect(web, "load-changed", G_CALLBACK(&GtkHandlers::LoadChanged), this);
    g_signal_connect(web, "load-failed", G_CALLBACK(&GtkHandlers::LoadFailed), this);
    g_signal_connect(web, "button-press-event", G_CALLBACK(&GtkHandlers::Button), this);
    g_signal_connect(web, "button-release-event", G_CALLBACK(&GtkHandlers::Button), this);
    g_signal_connect(web, "key-press-event", G_CALLBACK(&GtkHandlers::Key), this);
    g_signal_connect(web, "key-release-event", G_CALLBACK(&GtkHandlers::Key), this);

    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(kIslandHiddenStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);

    WebKitUserScript* script = webkit_user_script_new(kEditingScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string signal = std::string("script-message-received::") + kEditingHandler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkHandlers::PageEditing), this);
    webkit_user_content_manager_register_script_message_handler(content, kEditingHandler);
}

WebBrowser::~WebBrowser() {
    auto* cancellable = static_cast<GCancellable*>(m_cancellable);
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (WebKitWebView* web = WebKitView(m_view)) {
        g_signal_handlers_disconnect_by_data(web, this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web), this);
    }
    m_view->Unbind(wxEVT_WEBVIEW_NAVIGATING, &WebBrowser::OnNavigatingEvent, this);
    m_view->Unbind(wxEVT_WEBVIEW_NEWWINDOW, &WebBrowser::OnNewWindowEvent, this);
}

void WebBrowser::Navigate(const std::string& url) { m_view->LoadURL(wxString::FromUTF8(url)); }
void WebBrowser::GoBack() { m_view->GoBack(); }
void WebBrowser::GoForward() { m_view->GoForward(); }
void WebBrowser::Stop() { m_view->Stop(); }
void WebBrowser::Reload() { m_view->Reload(); }
bool WebBrowser::CanGoBack() const { return m_view->CanGoBack(); }
bool WebBrowser::CanGoForward() const { return m_view->CanGoForward(); }
std::string WebBrowser::CurrentUrl() const { return m_view->GetCurrentURL().utf8_string(); }
bool WebBrowser::IsBusy() const { return m_view->IsBusy(); }
void WebBrowser::RunScript(const std::string& javascript) {
    // Straight to WebKit without an answer, under the browser's cancellable: a script still
    // running when the browser goes calls nothing back (the toolkit's own call would reach the
    // destroyed view).
    if (WebKitWebView* web = WebKitView(m_view))
        webkit_web_view_evaluate_javascript(web, javascript.c_str(), static_cast<gssize>(javascript.size()), nullptr,
                                            nullptr, static_cast<GCancellable*>(m_cancellable), nullptr, nullptr);
}

void WebBrowser::ReadDocument(std::function<void(const WebDocument&)> done) {
    WebKitWebView* web = WebKitView(m_view);
    WebKitWebResource* resource = webkit_web_view_get_main_resource(web);
    if (!resource) {
        // Answered from the event loop as every other answer is.
        CallAfter([done = std::move(done)] {
            if (done) done(WebDocument{});
        });
        return;
    }
    auto* read = new PendingRead{this, static_cast<GCancellable*>(g_object_ref(m_cancellable)),
                                 WEBKIT_WEB_RESOURCE(g_object_ref(resource)), WebDocument{}, std::move(done)};
    read->document.url = Text(webkit_web_resource_get_uri(resource));
    if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
        read->document.contentType = Text(webkit_uri_response_get_mime_type(response));
    static constexpr char kScript[] = "document.characterSet";
    webkit_web_view_evaluate_javascript(web, kScript, -1, nullptr, nullptr, read->cancellable,
                                        &PendingRead::CharsetReady, read);
}

void WebBrowser::OnNavigatingEvent(wxWebViewEvent& event) {
    const std::string url = event.GetURL().utf8_string();
    bool cancel = false;
    if (m_events) m_events->OnNavigating(*this, url, event.GetTarget().utf8_string(), cancel);
    if (cancel)
        event.Veto();
    else
        m_navigationAllowed = true;
    RaiseCommandState();
}

void WebBrowser::OnNewWindowEvent(wxWebViewEvent& event) {
    if (m_events) m_events->OnNewWindow(*this, event.GetURL().utf8_string());
    RaiseCommandState();
}

// A load that fails before its document is committed is followed by WebKit's
// error page, loaded in its place under the same URL. The pair reads as one
// load: start, the error, end, and the error page's completion.
void WebBrowser::OnLoadFailed(int loadEvent, const std::string& url, const GError* error) {
    if (m_quietLoad) return;
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
        m_loadCancelled = true;  // Stop or a newer navigation: no error
        return;
    }
    m_failedUrl = url;
    m_errorPageFollows = loadEvent == WEBKIT_LOAD_STARTED && error->domain != WEBKIT_POLICY_ERROR;
    if (m_events) m_events->OnError(*this, url, 0, Text(error->message));
    RaiseCommandState();
}

void WebBrowser::OnLoadChanged(int loadEvent) {
    if (loadEvent == WEBKIT_LOAD_COMMITTED) m_pageEditing = false;  // a new document: nothing of it has the focus yet
    if (loadEvent == WEBKIT_LOAD_STARTED) {
        // A load that no navigation event announced is WebKit's own (the
        // empty document a new view starts with): it raises nothing.
        m_quietLoad = !m_errorPageFollows && !m_navigationAllowed;
        if (m_navigationAllowed) m_errorPageFollows = false;  // a newer navigation, not the error page
        m_navigationAllowed = false;
    }
    if (m_quietLoad) return;
    switch (loadEvent) {
        case WEBKIT_LOAD_STARTED:
            if (m_errorPageFollows) {
                m_inErrorPage = true;
            } else {
                m_inErrorPage = false;
                m_committed = false;
                m_loadCancelled = false;
                m_failedUrl.clear();
                if (m_events) m_events->OnLoadStart(*this);
            }
            m_errorPageFollows = false;
            break;
        case WEBKIT_LOAD_COMMITTED:
            m_committed = true;
            if (m_inErrorPage || !m_events) break;
            m_events->OnNavigated(*this, CurrentUrl());
            CheckHttpStatus();
            break;
        case WEBKIT_LOAD_FINISHED:
            if (m_errorPageFollows || !m_events) break;  // the failed load; its error page ends it
            m_events->OnLoadEnd(*this);
            // No document completes when the load was cancelled or nothing was
            // committed (a download, a blocked port): the old page stays.
            if (!m_loadCancelled && m_committed)
                m_events->OnLoaded(*this, m_failedUrl.empty() ? CurrentUrl() : m_failedUrl);
            m_inErrorPage = false;
            break;
        default:
            break;
    }
    RaiseCommandState();
}

void WebBrowser::CheckHttpStatus() {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(WebKitView(m_view));
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    const int status = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
    if (status >= 400) m_events->OnError(*this, CurrentUrl(), status, "HTTP status " + std::to_string(status));
}

void WebBrowser::RaiseCommandState() {
    const bool back = CanGoBack(), forward = CanGoForward();
    if (back == m_canGoBack && forward == m_canGoForward) return;
    m_canGoBack = back;
    m_canGoForward = forward;
    if (m_events) m_events->OnCommandState(*this, back, forward);
}

std::string ScriptString(const std::string& text) {
    std::string literal = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (byte < 0x20 || c == '<') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            literal += escaped;
        } else {
            literal += c;
        }
    }
    return literal + "\"";
}

}  // namespace platform
