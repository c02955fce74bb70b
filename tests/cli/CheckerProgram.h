#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>

namespace testsupport {

// The Windows build of the checker (quorvantelix-check.exe) when QV_CHECKER_EXE names it:
// the tests then run that program under Wine (QV_WINE, else wine), so the same tests hold
// for both builds. Empty: this build's checker.
inline QString CheckerWindowsProgram()
{
    const char* exe = std::getenv("QV_CHECKER_EXE");
    return exe && *exe ? QString::fromLocal8Bit(exe) : QString();
}

// Makes `p` run the checker with `args`.
inline void SetCheckerProgram(QProcess& p, const QStringList& args)
{
    const QString exe = CheckerWindowsProgram();
    if (exe.isEmpty()) {
        p.setProgram(QStringLiteral(QV_CHECK_BINARY));
        p.setArguments(args);
        return;
    }
    const char* wine = std::getenv("QV_WINE");
    p.setProgram(wine && *wine ? QString::fromLocal8Bit(wine) : QStringLiteral("wine"));
    p.setArguments(QStringList{exe} + args);
}

} // namespace testsupport
