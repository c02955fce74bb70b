#pragma once

#include "GlobalState.h"
#include "TempDir.h"
#include "check/CheckRun.h"
#include "document/Document.h"
#include "platform/Message.h"
#include "platform/MessageBox.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace testsupport {

// A view that records its updates and takes posted messages in a queue.
class RecordingView : public CView
{
public:
    void OnUpdate(CView* sender, long hint) override { updates.push_back({sender, hint}); }
    // Recorded as an update too, which is what a view that draws everything again makes of it.
    void OnListsChanged(unsigned lists, long hint) override
    {
        listChanges.push_back({lists, hint});
        updates.push_back({nullptr, hint});
    }
    void OnEntryChanged(int list, int index) override { entryChanges.push_back({list, index}); }
    void OnSelectionChanged(long selection) override { selections.push_back(selection); }
    platform::MessageTarget* GetMessageTarget() override { return &queue; }

    // The status texts posted so far, drained from the queue.
    std::vector<std::string> statusTexts()
    {
        std::vector<std::string> out;
        platform::Message m;
        while (queue.TryTake(m)) {
            if (m.msg == WM_STATUS_UPDATE)
                out.push_back(m.lParam ? reinterpret_cast<const char*>(m.lParam) : "");
        }
        return out;
    }

    std::vector<std::pair<CView*, long>> updates;
    std::vector<std::pair<unsigned, long>> listChanges;
    std::vector<std::pair<int, int>> entryChanges;
    std::vector<long> selections;
    platform::MessageQueue queue;
};

// A document started in a temporary directory, with the process-wide state reset first.
class DocFixture : public ::testing::Test
{
protected:
    testsupport::ProcessStateGuard processState;

    void startDocument(bool writeDefaults = true)
    {
        doc = std::make_unique<CQuorvantelixDoc>(DocumentStartup{dir.path(), writeDefaults});
        doc->AddView(&view);
    }

    // Writes a settings file with `settings` (the defaults when not given) and the given
    // list bindings.
    void writeSettings(const std::vector<std::pair<std::string, bool>>& lists,
                       std::optional<SettingsRecord> settings = std::nullopt)
    {
        if (!settings) {
            settings.emplace();
            ApplyDefaultSettings(*settings);
        }
        ProxyLists bound;
        for (size_t i = 0; i < lists.size(); ++i) {
            bound[static_cast<int>(i)].m_strListFile = lists[i].first;
            bound[static_cast<int>(i)].m_bSleipnir = lists[i].second;
        }
        ASSERT_TRUE(SaveSettingsFile(dir.file("Quorvantelix.ini"), *settings, bound));
        testsupport::ResetGlobalState();
    }

    // The document's lists, to set up a case and to look at what a command did.
    ProxyLists& lists() { return doc->ListsToEdit(); }
    // The document's settings, which its runs, its server and its verdicts go by.
    SettingsRecord& settings() { return doc->SettingsToEdit(); }

    TempDir dir;
    platform::RecordingMessageBoxHandler boxes;
    RecordingView view;
    std::unique_ptr<CQuorvantelixDoc> doc;
};

} // namespace testsupport
