#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <string>

namespace testsupport {

// The Windows build of the checker (quorvantelix-check.exe) when QV_CHECKER_EXE names it:
// the tests then run that program under Wine (QV_WINE, else wine), so the same tests hold
// for both builds. Empty: this build's checker.
inline QString CheckerWindowsProgram()
{
    const char* exe = std::getenv("QV_CHECKER_EXE");
    return exe && *exe ? QString::fromLocal8Bit(exe) : QString();
}

// A path as the checker names it in its messages: as it is, or under Wine on the drive that
// maps the whole file system, with Windows' separators.
inline std::string CheckerShownPath(const std::string& path)
{
    if (CheckerWindowsProgram().isEmpty() || !path.starts_with('/'))
        return path;
    std::string shown = "Z:" + path;
    for (char& c : shown)
        if (c == '/')
            c = '\\';
    return shown;
}

// Makes `p` run the checker with `args`.
inline void SetCheckerProgram(QProcess& p, const QStringList& args)
{
    const QString exe = CheckerWindowsProgram();
    if (exe.isEmpty()) {
        p.setProgram(QStringLiteral(QV_CHECK_BINARY));
        p.setArguments(args);
#ifdef QV_LOOKUP_GUARD
        // A lookup of a name outside /etc/hosts ends the checker with 97 (LookupRule.h).
        // The sanitizer's runtime then no longer comes first, which it may be told to accept.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QV_LOOKUP_GUARD));
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
        p.setProcessEnvironment(env);
#endif
        return;
    }
    const char* wine = std::getenv("QV_WINE");
    p.setProgram(wine && *wine ? QString::fromLocal8Bit(wine) : QStringLiteral("wine"));
    p.setArguments(QStringList{exe} + args);
}

} // namespace testsupport
