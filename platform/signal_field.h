#pragma once

#include <QString>
#include <functional>

namespace tarnwick {

// A hidden text field whose change handler does work: every set runs the
// handler, also when the text is unchanged, because callers use a repeated
// value as a repeated signal.
class SignalField
{
public:
    using Handler = std::function<void()>;

    SignalField() = default;
    explicit SignalField(Handler handler) : m_handler(std::move(handler)) {}

    void setHandler(Handler handler) { m_handler = std::move(handler); }

    void set(const QString &text)
    {
        m_text = text;
        if (m_handler)
            m_handler();
    }
    // Stores without signalling; for fields that carry no handler.
    void store(const QString &text) { m_text = text; }

    const QString &text() const { return m_text; }

private:
    QString m_text;
    Handler m_handler;
};

}
