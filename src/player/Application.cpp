#include "Application.h"

#include <QMessageBox>
#include <QWidget>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool input = type == QEvent::KeyPress || type == QEvent::Wheel;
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
