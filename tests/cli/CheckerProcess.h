#pragma once

#include "CheckerProgram.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace testsupport {

// What one run of quorvantelix-check left.
struct CheckerRun
{
    int rc = -1;
    std::string out;
    std::string err;
};

// Runs quorvantelix-check in `dir` (standard input empty and closed, standard error no
// terminal); `setUp` can change the process before it starts.
inline CheckerRun RunChecker(const std::string& dir, const QStringList& args,
                             const std::function<void(QProcess&)>& setUp = {})
{
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir));
    SetCheckerProgram(p, args);
    if (setUp)
        setUp(p);
    p.start();
    EXPECT_TRUE(p.waitForStarted(10000));
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000)) << "quorvantelix-check did not end";
    CheckerRun r;
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

inline QJsonObject CheckerJson(const CheckerRun& r)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << r.out;
    return doc.object();
}

} // namespace testsupport
