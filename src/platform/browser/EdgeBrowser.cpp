#include "EdgeBrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QPointer>
#include <QStackedLayout>
#include <QStandardPaths>

#include <unistd.h>

#if __has_include(<QWebEngineView>)
#define VIDARNO_HAVE_WEBENGINE 1
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#endif

namespace {

void appendChromiumFlag(const char *flag)
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.split(' ').contains(QByteArray(flag)))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += flag;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

bool hasRenderNode()
{
    const QDir dri(QStringLiteral("/dev/dri"));
    return !dri.entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
}

#ifdef VIDARNO_HAVE_WEBENGINE
// Without its helper process the engine aborts the whole program, so look first.
bool helperProcessPresent()
{
    const QString fromEnv = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!fromEnv.isEmpty())
        return QFileInfo(fromEnv).isExecutable();
    const QString name = QStringLiteral("/QtWebEngineProcess");
    return QFileInfo(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + name).isExecutable()
        || QFileInfo(QCoreApplication::applicationDirPath() + name).isExecutable();
}

// One profile for every browser of the process: two profiles on the same
// storage folder would fight over it. The last browser to go takes it along.
QPointer<QWebEngineProfile> sharedProfile;
int profileUsers = 0;

QWebEngineProfile *acquireProfile()
{
    if (!sharedProfile) {
        const QString storage = EdgeBrowser::storagePath();
        QDir().mkpath(storage);
        auto *profile = new QWebEngineProfile(QStringLiteral("vidarno"));
        profile->setPersistentStoragePath(storage);
        profile->setCachePath(storage + QStringLiteral("/cache"));
        // Only local files are shown: nothing worth keeping on disk.
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings *settings = profile->settings();
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
        sharedProfile = profile;
    }
    ++profileUsers;
    return sharedProfile;
}

void releaseProfile()
{
    if (--profileUsers == 0 && sharedProfile)
        delete sharedProfile.data();
}
#endif

} // namespace

void prepareBrowserEnvironment()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium's sandbox refuses to start as root (containers, CI); only then
    // is it switched off.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Without a GPU render node (virtual displays, plain VMs) the engine's GPU
    // process only fails and retries; draw in software from the start.
    if (!hasRenderNode())
        appendChromiumFlag("--disable-gpu");
}

QUrl browserUrlFor(const QString &pathOrUri)
{
    if (pathOrUri.isEmpty())
        return QUrl();
    if (!pathOrUri.startsWith(QLatin1Char('/'))) {
        const QUrl url(pathOrUri, QUrl::StrictMode);
        if (url.isValid() && url.scheme().size() > 1)
            return url;
    }
    return QUrl::fromLocalFile(QFileInfo(pathOrUri).absoluteFilePath());
}

EdgeBrowser::EdgeBrowser(QWidget *parent, Engine engine)
    : QWidget(parent), m_engine(engine)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_note = new QLabel(this);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    m_note->setObjectName(QStringLiteral("browserNote"));
    m_stack->addWidget(m_note);
    // A window that outlives the event loop must not keep the engine alive
    // into the application's destruction.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &EdgeBrowser::dropEngine);
}

EdgeBrowser::~EdgeBrowser()
{
    dropEngine();
}

void EdgeBrowser::dropEngine()
{
#ifdef VIDARNO_HAVE_WEBENGINE
    if (auto *view = qobject_cast<QWebEngineView *>(m_view)) {
        // The page must go before its profile, and both before the application.
        delete view->page();
        delete view;
        m_view = nullptr;
        releaseProfile();
    }
#endif
}

bool EdgeBrowser::engineBuiltIn()
{
#ifdef VIDARNO_HAVE_WEBENGINE
    return true;
#else
    return false;
#endif
}

QString EdgeBrowser::storagePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/vidarno/webengine");
}

void EdgeBrowser::CreateWebView()
{
    if (m_creating || m_created || m_failed)
        return;
    m_creating = true;
    if (m_engine == Engine::NeverReady)
        return;
#ifdef VIDARNO_HAVE_WEBENGINE
    if (!helperProcessPresent()) {
        markFailed();
        return;
    }
    auto *view = new QWebEngineView(this);
    auto *page = new QWebEnginePage(acquireProfile(), view);
    view->setPage(page);
    m_view = view;
    m_stack->addWidget(view);
    // Layouts of hidden windows wait for the first show, but the page is
    // loaded before that and lays itself out (a PDF picks its zoom) for the
    // size the view has then: give it its real size now.
    view->setGeometry(rect());
    if (QLayout *inner = view->layout())
        inner->activate();
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        m_loading = true;
        emit loadStarted();
    });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_loading = false;
        if (!m_created) {
            // The first load is the blank page that proves the engine runs.
            if (ok)
                markCreated();
            else
                markFailed();
            return;
        }
        emit loadFinished(ok);
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (!m_created)
            markFailed();
    });
    page->setUrl(QUrl(QStringLiteral("about:blank")));
#else
    markFailed();
#endif
}

void EdgeBrowser::markCreated()
{
    m_created = true;
    m_creating = false;
    if (m_view)
        m_stack->setCurrentWidget(m_view);
    emit created();
    loadPending();
}

void EdgeBrowser::markFailed()
{
    m_failed = true;
    m_creating = false;
    emit failed();
}

void EdgeBrowser::Navigate(const QString &pathOrUri)
{
    m_pending = browserUrlFor(pathOrUri);
    if (m_created)
        loadPending();
}

void EdgeBrowser::loadPending()
{
#ifdef VIDARNO_HAVE_WEBENGINE
    if (m_pending.isEmpty())
        return;
    if (auto *view = qobject_cast<QWebEngineView *>(m_view)) {
        m_loading = true; // from the request on, not from the engine's later start signal
        view->page()->setUrl(m_pending);
    }
    m_pending.clear();
#endif
}

QUrl EdgeBrowser::url() const
{
    if (!m_pending.isEmpty())
        return m_pending;
#ifdef VIDARNO_HAVE_WEBENGINE
    if (auto *view = qobject_cast<QWebEngineView *>(m_view))
        return view->page()->url();
#endif
    return QUrl();
}

void EdgeBrowser::ShowNote(const QString &text)
{
    m_note->setText(text);
    if (!m_created)
        m_stack->setCurrentWidget(m_note);
}

bool EdgeBrowser::noteShown() const
{
    return m_stack->currentWidget() == m_note;
}
