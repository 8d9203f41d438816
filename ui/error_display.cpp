#include "error_display.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>

namespace kivo {

namespace {
QSet<QString>& openBoxes()
{
    static QSet<QString> boxes;
    return boxes;
}

void runBox(const QString& text, bool error)
{
    const QString title = ErrorDisplay::applicationTitle();
    if (ErrorDisplay::interceptor) {
        ErrorDisplay::interceptor(title, text, error);
        return;
    }
    QString shown = text;
    shown.replace(u'\r', u'\n'); // the open report separates its lines with CR alone
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon, title, shown.trimmed(), QMessageBox::Ok);
    box.exec();
}
} // namespace

QString ErrorDisplay::applicationTitle()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("kivo");
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ErrorDisplay::boxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}

void ErrorDisplay::showError(const QString& message)
{
    const QString text = boxText(message);
    if (openBoxes().contains(text))
        return;
    openBoxes().insert(text);
    try {
        runBox(text, true);
    } catch (...) {
        openBoxes().remove(text);
        throw;
    }
    openBoxes().remove(text);
}

void ErrorDisplay::showMessage(const QString& text)
{
    runBox(text, false);
}

void guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ErrorDisplay::showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ErrorDisplay::showError(QStringLiteral("Unexpected error"));
    }
}

} // namespace kivo
