#include "cli/OwnAddresses.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

std::vector<std::string> OwnAddresses(const std::string& hostAddr)
{
    std::vector<std::string> out;
    if (!hostAddr.empty()) {
        out.push_back(hostAddr);
        for (const QHostAddress& a :
             QHostInfo::fromName(QString::fromStdString(hostAddr)).addresses())
            out.push_back(a.toString().toStdString());
    }
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        out.push_back(a.toString().toStdString());
    return out;
}
