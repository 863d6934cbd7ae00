#pragma once

#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QXmlStreamReader>

#include <vector>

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

// One word of a PDF page and its box in points from the page's top left, as pdftotext -bbox
// reads it.
struct PdfWord
{
    int Page = 0; // from 1
    QRectF Box;
    QString Text;
};

// Every word of every page; empty when the tool fails.
inline std::vector<PdfWord> PdfWords(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), path, QStringLiteral("-") });
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return {};
    std::vector<PdfWord> words;
    QXmlStreamReader xml(tool.readAllStandardOutput());
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const QXmlStreamAttributes a = xml.attributes();
            const auto at
                = [&](const char* name) { return a.value(QLatin1String(name)).toDouble(); };
            const QRectF box(QPointF(at("xMin"), at("yMin")), QPointF(at("xMax"), at("yMax")));
            words.push_back({ page, box, xml.readElementText() });
        }
    }
    return xml.hasError() ? std::vector<PdfWord> {} : words;
}
