#pragma once

#include "CheckerProgram.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace testsupport {

// Makes the Windows build of the checker take a test CA (a PEM file) as one of the system's
// trusted roots while this object lives, so that an https:// test URL of a loopback server
// can pass there as it does for this build's checker with OpenSSL's SSL_CERT_FILE. Under
// Wine the system's certificate store is the prefix's registry: the CA goes into the user's
// root store (the value that CertAddEncodedCertificateToSystemStore writes) and is taken out
// again at the end, since the tests share one prefix. With this build's checker it does
// nothing.
class CheckerTrustedRoot
{
public:
    explicit CheckerTrustedRoot(const std::string& caPemFile)
    {
        if (!CheckerWindowsProgram().isEmpty())
            install(caPemFile);
    }

    ~CheckerTrustedRoot()
    {
        if (!m_key.isEmpty())
            reg({QStringLiteral("delete"), m_key, QStringLiteral("/f")});
    }

    CheckerTrustedRoot(const CheckerTrustedRoot&) = delete;
    CheckerTrustedRoot& operator=(const CheckerTrustedRoot&) = delete;

private:
    void install(const std::string& caPemFile)
    {
        QFile file(QString::fromStdString(caPemFile));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << caPemFile;
        const QByteArray pem = file.readAll();
        const QByteArray begin = "-----BEGIN CERTIFICATE-----";
        const QByteArray end = "-----END CERTIFICATE-----";
        const auto from = pem.indexOf(begin), to = pem.indexOf(end);
        ASSERT_TRUE(from >= 0 && to > from) << "no certificate in " << caPemFile;
        const QByteArray der = QByteArray::fromBase64(
            pem.mid(from + begin.size(), to - from - begin.size()).simplified().replace(' ', ""));
        ASSERT_FALSE(der.isEmpty());
        m_key =
            QStringLiteral("HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\") +
            QString::fromLatin1(
                QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex().toUpper());
        // One serialized property: the certificate itself (id 32), its encoding, its length.
        QByteArray blob;
        auto dword = [&](quint32 v) {
            for (int i = 0; i < 4; ++i)
                blob.append(static_cast<char>((v >> (8 * i)) & 0xff));
        };
        dword(32);
        dword(1);
        dword(static_cast<quint32>(der.size()));
        blob.append(der);
        ASSERT_EQ(reg({QStringLiteral("add"), m_key, QStringLiteral("/v"), QStringLiteral("Blob"),
                       QStringLiteral("/t"), QStringLiteral("REG_BINARY"), QStringLiteral("/d"),
                       QString::fromLatin1(blob.toHex()), QStringLiteral("/f")}),
                  0);
    }

    static int reg(const QStringList& args)
    {
        const char* wine = std::getenv("QV_WINE");
        QProcess p;
        p.setProgram(wine && *wine ? QString::fromLocal8Bit(wine) : QStringLiteral("wine"));
        p.setArguments(QStringList{QStringLiteral("reg")} + args);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
        if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString m_key;
};

} // namespace testsupport
