/*
 * Routes message boxes through one process-wide handler pointer, held in an atomic so that it can
 * be swapped while other threads show boxes. A null pointer selects the stderr handler. Recorders
 * install themselves on construction and put the earlier handler back on destruction, so nested
 * ones must end in reverse order.
 */
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
StderrMessageBoxHandler g_stderrHandler;
std::atomic<MessageBoxHandler*> g_handler{nullptr};
} // namespace

MessageBoxHandler::~MessageBoxHandler() = default;

MbResult ShowMessageBox(const std::string& text, MbIcon icon, MbButtons buttons)
{
    MessageBoxHandler* handler = g_handler.load();
    return (handler ? handler : &g_stderrHandler)->Show(text, icon, buttons);
}

MessageBoxHandler* SetMessageBoxHandler(MessageBoxHandler* handler)
{
    return g_handler.exchange(handler);
}

MbResult StderrMessageBoxHandler::Show(const std::string& text, MbIcon, MbButtons buttons)
{
    std::fprintf(stderr, "Quorvantelix: %s\n", text.c_str());
    // Nobody can answer on a terminal: a question is taken as "cancel", which loses nothing.
    return buttons == MbButtons::Ok ? MbResult::Ok : MbResult::Cancel;
}

// The two vectors are declared before m_previous, so they are already built when this initializer
// publishes the object as the handler.
RecordingMessageBoxHandler::RecordingMessageBoxHandler() : m_previous(SetMessageBoxHandler(this)) {}

RecordingMessageBoxHandler::~RecordingMessageBoxHandler() { SetMessageBoxHandler(m_previous); }

MbResult RecordingMessageBoxHandler::Show(const std::string& text, MbIcon icon, MbButtons buttons)
{
    boxes.push_back(Box{text, icon, buttons});
    // Scripted answers are used up from the front and returned whatever buttons the box offers.
    if (!m_answers.empty()) {
        MbResult answer = m_answers.front();
        m_answers.erase(m_answers.begin());
        return answer;
    }
    return buttons == MbButtons::Ok ? MbResult::Ok : MbResult::Cancel;
}

} // namespace platform
