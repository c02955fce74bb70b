#pragma once

#include <string>
#include <vector>

namespace platform {

enum class MbIcon { Exclamation, Error, Question, Information };
// YesNoDefaultNo: Yes and No, with No as the default button.
enum class MbButtons { Ok, YesNoCancel, YesNoDefaultNo };
enum class MbResult { Ok, Yes, No, Cancel };

// Where message boxes go: the window program shows a real box, the headless checker
// prints to stderr, tests record the texts and answer from a script.
class MessageBoxHandler
{
public:
    virtual ~MessageBoxHandler();
    virtual MbResult Show(const std::string& text, MbIcon icon, MbButtons buttons) = 0;
};

// Shows a box through the installed handler (stderr when none is installed).
MbResult ShowMessageBox(const std::string& text, MbIcon icon = MbIcon::Exclamation,
                        MbButtons buttons = MbButtons::Ok);

// Installs `handler` (not owned); nullptr restores the stderr handler. Returns the previous one.
MessageBoxHandler* SetMessageBoxHandler(MessageBoxHandler* handler);

class StderrMessageBoxHandler : public MessageBoxHandler
{
public:
    MbResult Show(const std::string& text, MbIcon icon, MbButtons buttons) override;
};

// Records every box and answers with scripted results (Ok/Cancel when the script runs out).
class RecordingMessageBoxHandler : public MessageBoxHandler
{
public:
    struct Box
    {
        std::string text;
        MbIcon icon;
        MbButtons buttons;
    };

    RecordingMessageBoxHandler();
    ~RecordingMessageBoxHandler() override;

    MbResult Show(const std::string& text, MbIcon icon, MbButtons buttons) override;
    void SetNextAnswers(std::vector<MbResult> answers) { m_answers = std::move(answers); }

    std::vector<Box> boxes;

private:
    std::vector<MbResult> m_answers;
    MessageBoxHandler* m_previous;
};

} // namespace platform
