#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>

// The text of a PDF as pdftotext (poppler-utils) reads it in drawing order, each line of the
// page a line, runs of blanks made one blank; empty when the tool fails.
inline QString PdfText(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), { QStringLiteral("-raw"), path, QStringLiteral("-") });
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return {};
    QString text = QString::fromUtf8(tool.readAllStandardOutput());
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return text.replace(blanks, QStringLiteral(" "));
}
