#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QStackedLayout;

// Sets up the process for the embedded browser engine. Must run before the
// QApplication is constructed.
void prepareBrowserEnvironment();

// The embedded browser of the about window. Creating the engine is
// asynchronous: CreateWebView() starts it, WebViewCreated() turns true once the
// engine has loaded its first (blank) page, and created() is emitted then.
// When the engine cannot come up, CreationFailed() turns true and failed() is
// emitted; ShowNote() puts a text where the page would be.
class EdgeBrowser : public QWidget
{
    Q_OBJECT
public:
    enum class Engine {
        Normal,
        NeverReady, // an engine that never becomes ready, for testing the callers' limits
    };

    explicit EdgeBrowser(QWidget *parent = nullptr, Engine engine = Engine::Normal);
    ~EdgeBrowser() override;

    bool WebViewCreated() const { return m_created; }
    bool CreationFailed() const { return m_failed; }
    void CreateWebView();
    // A plain path is loaded as a local file; text with a URL scheme is taken as a URL.
    // Before the engine is ready the request is kept and carried out once it is.
    void Navigate(const QString &pathOrUri);
    // The page shown (or asked for while the engine is still starting).
    QUrl url() const;
    bool loading() const { return m_loading; }
    // Replaces the page area by a text, until the engine shows a page.
    void ShowNote(const QString &text);
    bool noteShown() const;

    // Where the engine keeps its data for this user.
    static QString storagePath();
    static bool engineBuiltIn();

signals:
    void created();
    void failed();
    void loadStarted();
    void loadFinished(bool ok);

private:
    void markCreated();
    void markFailed();
    void loadPending();
    void dropEngine();

    Engine m_engine;
    bool m_creating = false;
    bool m_created = false;
    bool m_failed = false;
    bool m_loading = false;
    QUrl m_pending;
    QStackedLayout *m_stack = nullptr;
    QLabel *m_note = nullptr;
    QWidget *m_view = nullptr; // the engine's view, when built with one
};

// A plain path becomes a file URL; text that already names a scheme stays a URL.
QUrl browserUrlFor(const QString &pathOrUri);
