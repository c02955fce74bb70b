#include "document/Document.h"

#include "check/CheckRun.h"
#include "check/Payload.h"
#include "document/Server.h"
#include "platform/Files.h"
#include "platform/Message.h"
#include "platform/MessageBox.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <QFile>
#include <algorithm>

CView::~CView() = default;

static void initPayloadResource() { Q_INIT_RESOURCE(payload); }

void LoadTestPayload()
{
    initPayloadResource();
    QFile file(QStringLiteral(":/Quorvantelix.zip"));
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(kTestDataCapacity);
    SetTestPayload(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

CQuorvantelixDoc::CQuorvantelixDoc(const DocumentStartup& startup)
{
    const std::string dir =
        startup.directory.empty() ? platform::CurrentDirectory() : startup.directory;
    m_strCurDir = dir + platform::DirSeparator();
    g_strCurDir = m_strCurDir;
    ResetLists();
    m_bIdle = true;
    m_bChanged = false;
    g_strTestFile = kTestFileName;
    if (!LoadSettings()) {
        ApplyDefaultSettings();
        if (startup.writeDefaultSettings)
            SaveSettings();
    }
    LoadTestPayload();
    m_pListen = nullptr;
    if (g_nServerMode != 0 && startup.startServer)
        StartServer();
}

CQuorvantelixDoc::~CQuorvantelixDoc() { StopServer(); }

void CQuorvantelixDoc::ResetLists()
{
    for (CProxyList& list : g_ProxyList)
        list.Clear();
}

bool CQuorvantelixDoc::SaveLists()
{
    bool allSaved = true;
    for (CProxyList& list : g_ProxyList)
        allSaved = list.SaveFile() && allSaved;
    m_bChanged = !allSaved;
    // A failed list has had its own message; "saved" would then be untrue.
    if (allSaved)
        PostStatusText(kTextSaved);
    return allSaved;
}

std::string CQuorvantelixDoc::SettingsPath() const { return m_strCurDir + kSettingsFileName; }

bool CQuorvantelixDoc::LoadSettings() { return LoadSettingsFile(SettingsPath()); }

bool CQuorvantelixDoc::SaveSettings() { return SaveSettingsFile(SettingsPath()); }

bool CQuorvantelixDoc::StartServer()
{
    if (m_pListen)
        return false;
    m_pListen = new CListenSocket;
    m_pListen->setListenBacklogSize(5);
    // A port outside the TCP range (possible from the settings file) would otherwise be
    // cut to 16 bits, or 0 would pick a random port no proxy could know.
    bool ok = g_nPort >= 1 && g_nPort <= 65535 &&
              m_pListen->listen(QHostAddress::AnyIPv4, static_cast<quint16>(g_nPort));
    if (!ok) {
        if (m_pListen->serverError() == QAbstractSocket::AddressInUseError)
            platform::ShowMessageBox("ソケットがまだ閉じられてません（TCPの仕様です）。\n"
                                     "1分くらい後に再起動して下さい。",
                                     platform::MbIcon::Error);
        else
            platform::ShowMessageBox("サーバーエラー", platform::MbIcon::Error);
        m_pListen->close();
        delete m_pListen;
        m_pListen = nullptr;
    }
    PostStatusText(ok ? kTextServerStarted : kTextServerStartFailed);
    return ok;
}

void CQuorvantelixDoc::StopServer()
{
    if (!m_pListen)
        return;
    m_pListen->close();
    delete m_pListen;
    m_pListen = nullptr;
    PostStatusText(kTextServerStopped);
}

void CQuorvantelixDoc::PostStatusText(const char* pszText)
{
    for (CView* view : m_views)
        platform::PostMessage(view->GetMessageTarget(), WM_STATUS_UPDATE, 0,
                              reinterpret_cast<std::intptr_t>(pszText));
}

void CQuorvantelixDoc::DeleteProxy(int nList, int nIndex)
{
    if (nList < 0 || nList >= NUM_LISTS)
        return;
    if (g_ProxyList[nList].RemoveAt(nIndex))
        m_bChanged = true;
}

void CQuorvantelixDoc::DeleteStatus(int status)
{
    for (int list = 0; list < NUM_LISTS; ++list) {
        for (int i = 0; i < g_ProxyList[list].m_nCount;) {
            if (g_ProxyList[list].m_nStatus[i] == status)
                DeleteProxy(list, i);
            else
                ++i;
        }
    }
}

void CQuorvantelixDoc::DeleteNG() { DeleteStatus(STATUS_NG); }

void CQuorvantelixDoc::DeleteSlow() { DeleteStatus(STATUS_SLOW); }

void CQuorvantelixDoc::MoveProxy(int nSrcList, int nSrcIndex, int nDstList, int nDstIndex)
{
    if (nSrcList < 0 || nSrcList >= NUM_LISTS || nDstList < 0 || nDstList >= NUM_LISTS)
        return;
    if (nSrcIndex < 0 || nSrcIndex >= g_ProxyList[nSrcList].m_nCount || nDstIndex < 0 ||
        nDstIndex > g_ProxyList[nDstList].m_nCount)
        return;
    // The entry is read from a copy taken before the destination changes.
    const CProxyList snapshot = g_ProxyList[nSrcList];
    if (nDstList != nSrcList) {
        if (!g_ProxyList[nDstList].InsertUniqueFrom(snapshot, nSrcIndex, nDstIndex))
            return;
        DeleteProxy(nSrcList, nSrcIndex);
        return;
    }
    if (nDstIndex >= MAX_PROXY)
        return;
    DeleteProxy(nSrcList, nSrcIndex);
    g_ProxyList[nSrcList].InsertFrom(snapshot, nSrcIndex,
                                     nDstIndex <= nSrcIndex ? nDstIndex : nDstIndex - 1);
}

void CQuorvantelixDoc::BeginCheck(platform::MessageTarget* hWnd)
{
    m_bIdle = false;
    BeginCheckRun(hWnd);
}

void CQuorvantelixDoc::AddView(CView* view) { m_views.push_back(view); }

void CQuorvantelixDoc::RemoveView(CView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void CQuorvantelixDoc::UpdateAllViews(CView* pSender, long lHint)
{
    for (CView* view : m_views) {
        if (view != pSender)
            view->OnUpdate(pSender, lHint);
    }
}
