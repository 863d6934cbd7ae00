#pragma once

#include "journal/JournalWriter.h"
#include "measure/uGBlur.h"
#include "scan/ScanSession.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>

// The note an operator may type, which must be stored as typed and run nothing.
inline const QString kSqlNote = QStringLiteral("'); DROP TABLE scans; --");

// A demo-camera scan described as the window describes it.
inline ScanDescription TestScan(const QString& scanDir = {})
{
    ScanDescription d;
    d.Start = QDateTime(QDate(2026, 12, 25), QTime(7, 9, 40, 123));
    d.PeriodSeconds = 1;
    d.Note = kSqlNote;
    d.Passport.Id = QStringLiteral("П-17");
    d.Passport.Batch = QStringLiteral("Партия 4");
    d.Passport.TemperatureTenths = 205;
    d.NormMinutes = 10;
    d.CameraSource = QStringLiteral("demo");
    d.Demo = true;
    d.ScanDir = scanDir;
    return d;
}

// The reading number seq (from 1) of a scan whose hue rises through the Lange window at 6.
inline ScanReading TestReading(int seq)
{
    ScanReading r;
    r.ElapsedMs = (seq - 1) * 1000 + 37;
    r.Sample = { 200, uint8_t(40 + 10 * seq), 90 };
    r.White = { 250, 251, 252 };
    r.Black = { 5, 6, 7 };
    RgbToHue(r.Sample.R, r.Sample.G, r.Sample.B, r.Hue255, r.Hue360);
    r.Hue = r.Hue360 + 0.25;
    r.LangeNow = seq == 6;
    return r;
}

// The first value of a query's first row on a fresh connection; invalid when there is none.
inline QVariant QueryValue(const QString& driver, const QString& target, const QString& sql,
    const QVariantList& values = {})
{
    const QString name = QUuid::createUuid().toString();
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        if (driver == QLatin1String("QPSQL"))
            db.setConnectOptions(target);
        else
            db.setDatabaseName(target);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        query.prepare(sql);
        for (const QVariant& v : values)
            query.addBindValue(v);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        if (query.next())
            result = query.value(0);
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}
