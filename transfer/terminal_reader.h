#pragma once

// The one reader of an ftp client's terminal. Three voices mix there: the
// server's replies, a transfer's data and the client's own lines (its
// counts, its meter, its errors and the questions it asks). A line alone
// cannot say which it is: a reply begun "NNN-" goes on until a line that
// starts with the same NNN and a space (RFC 959), and every line inside it
// is the server's text, whatever it looks like ("250 ok" inside
// "550-x ... 550 y" is no reply). So each terminal has one reader that sees
// every line in order and keeps that state, and everything that judges the
// client's output asks it, never the raw line.
//
// The client prints its prompt only once it has read a reply whole, so a
// prompt inside an open reply is the server's text too. The client's own
// two lines with a reply's code (it gave the connection up) end a reply
// that can no longer end.
//
// Also read at exit (put_at_exit.h): it keeps no function-local static.

#include "transfer/ftp_client.h"

#include <QString>

namespace tarnwick::ftp {

class TerminalReader
{
public:
    // One whole line of the terminal, without its line end, in order.
    OutputLine read(const QString &line);
    // A new client runs on the terminal: nothing of the last one is open.
    void reset();
    // The code of a reply begun "NNN-" that has not ended; 0 where none.
    int openReply() const { return m_open; }
    // Between a reply that opens a transfer's data (150/125) and the
    // reply after it.
    bool dataFlowing() const { return m_data; }

    // What the client asks where `partial` (the terminal's unfinished
    // last line) is one of its own questions waiting for a typed answer
    // (a password, a user name, an account, a yes or no); empty otherwise.
    // Nothing typed by the program may answer such a question.
    static QString clientQuestion(const QString &partial);
    // The message for a step that met such a question: what the client
    // asked and why it asks.
    static QString questionText(const QString &question);

private:
    int m_open = 0;
    bool m_data = false;
};

}
