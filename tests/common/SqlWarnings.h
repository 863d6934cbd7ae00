#pragma once

// Qt SQL's own warnings fail the test that printed them: a statement freed after its connection
// went ("Unable to free statement"), a connection removed while still in use. Included by a
// test file, it holds for every test of its program, the threads they start included.
#include <QByteArray>
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

class SqlWarningsFail : public ::testing::Environment
{
public:
    void SetUp() override { previous_ = qInstallMessageHandler(&Handle); }
    void TearDown() override { qInstallMessageHandler(previous_); }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg
            && (text.contains(QLatin1String("Unable to free statement"))
                || text.contains(QLatin1String("QSqlDatabasePrivate"))))
            ADD_FAILURE() << "Qt SQL: " << text.toStdString();
        if (previous_)
            previous_(type, context, text);
    }

    static inline QtMessageHandler previous_ = nullptr;
};

inline ::testing::Environment* const kSqlWarningsFail
    = ::testing::AddGlobalTestEnvironment(new SqlWarningsFail);
