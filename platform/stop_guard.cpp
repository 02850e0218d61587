#include "platform/stop_guard.h"

#include "platform/prompter.h"

namespace tarnwick::stop_guard {
namespace {
Confirm installed = nullptr;

// Answers Yes to the stop questions; shows nothing else.
class AnswersYes : public Prompter
{
public:
    void msgBox(const QString &) override {}
    bool yesNo(const QString &, const QString &) override { return true; }
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(const QString &, const QString &, const QString &, const QString &) override { return {}; }
    QString selectFolder(const QString &, const QString &, const QString &, const QString &) override { return {}; }
    void beep() override {}
    void openUrl(const QString &) override {}
    void revealFolder(const QString &) override {}
};
}

void install(Confirm confirm)
{
    installed = confirm;
}

bool confirmStopAll()
{
    return installed ? installed() : true;
}

void stopAll()
{
    if (!installed)
        return;
    std::unique_ptr<Prompter> previous = exchangePrompter(std::make_unique<AnswersYes>());
    installed();
    exchangePrompter(std::move(previous));
}

}
