#pragma once

#include "journal/JournalSchema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cmath>

// Rows put into a journal as the program writes them, through prepared statements: a scan's
// columns by name (the rest NULL) and its readings.
inline void InsertRow(QSqlDatabase& db, const QString& table, const QVariantMap& values)
{
    QSqlQuery insert(db);
    const QStringList names = values.keys();
    QStringList marks;
    for (qsizetype i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(table, names.join(u", "), marks.join(u", "))))
        << insert.lastError().text().toStdString();
    for (const QString& name : names)
        insert.addBindValue(values[name]);
    ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
}

// A scan's row: an id of its own, the station "ПК-1", a start and tube 1 unless values give
// them.
inline QString InsertScan(QSqlDatabase& db, QVariantMap values)
{
    if (!values.contains(QStringLiteral("tube")))
        values[QStringLiteral("tube")] = 1;
    if (!values.contains(QStringLiteral("id")))
        values[QStringLiteral("id")] = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!values.contains(QStringLiteral("station")))
        values[QStringLiteral("station")] = QStringLiteral("ПК-1");
    if (!values.contains(QStringLiteral("started_at")))
        values[QStringLiteral("started_at")] = QStringLiteral("2026-12-25T07:09:40.123+03:00");
    InsertRow(db, QStringLiteral("scans"), values);
    return values[QStringLiteral("id")].toString();
}

// count readings every 10 s, the hue rising from hue0 by step a reading; the first within
// the Lange window marked.
inline void InsertReadings(
    QSqlDatabase& db, const QString& scanId, int count, double hue0 = 0, double step = 2.5)
{
    bool marked = false;
    for (int seq = 0; seq < count; ++seq) {
        const double hue = std::fmod(hue0 + step * seq + 360.0, 360.0);
        const int hue360 = int(std::lround(hue)) % 360;
        const bool lange = !marked && hue360 >= 21 && hue360 <= 29;
        marked = marked || lange;
        InsertRow(db, QStringLiteral("readings"),
            { { QStringLiteral("scan_id"), scanId }, { QStringLiteral("seq"), seq },
                { QStringLiteral("elapsed_ms"), qlonglong(seq) * 10000 + 7 },
                { QStringLiteral("sample_r"), 200 }, { QStringLiteral("sample_g"), 100 + seq % 50 },
                { QStringLiteral("sample_b"), 80 }, { QStringLiteral("hue"), hue },
                { QStringLiteral("hue360"), hue360 }, { QStringLiteral("rg_index"), 50 },
                { QStringLiteral("white_r"), 240 }, { QStringLiteral("white_g"), 240 },
                { QStringLiteral("white_b"), 240 }, { QStringLiteral("black_r"), 20 },
                { QStringLiteral("black_g"), 20 }, { QStringLiteral("black_b"), 20 },
                { QStringLiteral("lange"), lange } });
    }
}
