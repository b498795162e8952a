#include "Application.h"

#include <QMessageBox>
#include <QWidget>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

namespace {

// Whether the hooks see an input event for this receiver. A key press or a
// wheel turn comes here twice: first for the platform window, which hands it
// on to the widget it is meant for; the hooks see it once, with that widget.
// Popup menus and modal dialogs (file dialogs, message boxes) keep their keys
// to themselves, as the system's own menus and dialogs do: Esc that closes the
// menu over the full-screen picture does not also leave full screen, and a
// space typed into a file name does not pause the film.
bool hooked(QObject *receiver)
{
    if (!receiver->isWidgetType())
        return false;
    const QWidget *window = static_cast<QWidget *>(receiver)->window();
    return window->windowType() != Qt::Popup && !window->isModal();
}

} // namespace

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool input = (type == QEvent::KeyPress || type == QEvent::Wheel) && hooked(receiver);
    try {
        if (input && OnMessage)
            OnMessage(receiver, event);
        const bool result = QApplication::notify(receiver, event);
        if (input && OnDispatched)
            OnDispatched(receiver, event);
        return result;
    } catch (const std::exception &e) {
        ShowException(e);
    }
    return false;
}

void TApplication::ShowException(const std::exception &error)
{
    ShowException(QString::fromUtf8(error.what()));
}

void TApplication::ShowException(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vidarno"),
                    text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void ShowInformation(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.exec();
}
