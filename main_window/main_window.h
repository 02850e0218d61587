#pragma once

#include "core/pending_writes.h"
#include "platform/database.h"
#include "platform/list_box.h"
#include "platform/list_buffer.h"
#include "platform/signal_field.h"
#include "platform/window_registry.h"

#include <QMainWindow>

#include <optional>

class QCheckBox;
class QPainter;
class QRect;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolBar;

namespace tarnwick {

class HttpSocket;
namespace ftp {
struct ListingEntry;
}

// The main window: the hub every other window works through. Hidden command
// buttons are the *_Action methods; signal fields run their handler on set.
class Window1 : public QMainWindow, public WindowEvents, public ImplicitInstance<Window1>
{
    Q_OBJECT
public:
    Window1();
    ~Window1() override;

    QString MyFolder;  // the data folder; the working copy lives here

    // Controls, in creation order.
    HttpSocket *UpdateCheck = nullptr;
    QToolBar *Toolbar1 = nullptr;
    QLabel *StaticText1 = nullptr;  // the maker link
    QComboBox *PopupMenu1 = nullptr;  // the bookmark chooser
    QPushButton *AddButton1 = nullptr;
    // The IP list: address, date, notes, year, month, day, then hidden: the
    // rule the row was read from (empty for the top level and added rows)
    // and, for a rule of a <Limit> or <LimitExcept>, the methods it refuses.
    ListBox *Listbox1 = nullptr;
    static constexpr int kRuleCell = 6;
    static constexpr int kMethodsCell = 7;
    QPushButton *AddBevel1 = nullptr;
    QPushButton *DeleteBevel1 = nullptr;
    QPushButton *UploadBevel1 = nullptr;
    QPushButton *EditButton1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLabel *StaticText3 = nullptr;
    ListBuffer Listbox0;  // bookmark cache: the eleven Booksmarks cells, then the row id
    QPushButton *DeleteButton1 = nullptr;
    SignalField DateField1;
    QTimer *Timer1 = nullptr;  // download poll
    ListBuffer Listbox2;  // length log
    SignalField DoneField1;  // download state
    ListBuffer Listbox3;  // fetched lines
    ListBuffer Listbox4;  // carried-over lines
    ListBuffer Listbox5;  // output lines
    QPushButton *EditBevel1 = nullptr;
    QTimer *Timer2 = nullptr;  // button states
    QPushButton *SaveBevel1 = nullptr;
    ListBuffer Listbox6;  // IPs snapshot
    SignalField UpdateField1;  // row-refresh signal
    SignalField DoneField2;
    SignalField DoneField3;
    SignalField DoneField4;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *RemoveBevel1 = nullptr;
    ListBuffer ListboxA;  // error page 403
    ListBuffer ListboxB;  // error page 400
    ListBuffer ListboxC;  // error page 401
    QWidget *CanvasS1 = nullptr;  // the search bar
    QLabel *DotText111 = nullptr;
    QLineEdit *SearchField4 = nullptr;
    QLabel *DotText11 = nullptr;
    QLineEdit *SearchField3 = nullptr;
    QLineEdit *SearchField2 = nullptr;
    QLabel *DotText1 = nullptr;
    QLineEdit *SearchField1 = nullptr;
    QTimer *Timer3 = nullptr;  // search bar
    SignalField TimeField1;

    // Control event handlers.
    void UpdateCheck_Error(int code);
    void UpdateCheck_PageReceived(const QString &url, int status, const QString &content);
    void Toolbar1_Action(const QString &itemName);
    bool StaticText1_MouseDown();
    void StaticText1_MouseExit();
    void StaticText1_MouseEnter();
    void PopupMenu1_Change();
    void AddButton1_Action();
    void Listbox1_Open();
    void Listbox1_Change();
    // Paints a cell's background in the alternating row colours; false.
    bool Listbox1_CellBackgroundPaint(QPainter &g, const QRect &cell, int row, int column);
    // A click on the list at x, y (viewport coordinates); false.
    bool Listbox1_MouseDown(int x, int y, bool contextualClick = false);
    void UploadBevel1_Action();
    void EditButton1_Action();
    void UpdateButton1_Action();
    void DeleteButton1_Action();
    void Timer1_Action();
    void DoneField1_SelChange();
    void PushButton1_Action();
    void UpdateButton2_Action();
    void UpdateButton3_Action();
    void Timer2_Action();
    void SaveBevel1_Action();
    void UpdateButton4_Action();
    void UpdateField1_SelChange();
    void AskButton1_Action();
    void DoneField2_SelChange();
    void DoneField3_SelChange();
    void DoneField4_SelChange();
    void CheckBox1_Action();
    void RemoveBevel1_Action();
    void ListboxA_Open();
    void ListboxB_Open();
    void ListboxC_Open();
    void PrefButton1_Action();
    void PrefButton2_Action();
    void Timer3_Action();

    // Window events.
    void AddMenuHandlers();
    void Event_Open() override;
    void Event_EnableMenuItems() override;
    void Event_Close();
    void Event_Moved();

    // Menu handlers; each returns false.
    bool _FileQuit_Action();
    bool _HelpAbout_Action();
    bool _HelpGuide_Action();
    bool _HelpSupport_Action();
    bool _HelpDownload_Action();
    bool _HelpCheckUpdate_Action();
    bool _HelpPrefs_Action();
    bool _List1Remove_Action();
    bool _List1Clear_Action();
    bool _FTPDelete_Action();
    bool _FTPConnect_Action();
    bool _FTPUpload_Action();
    bool _FTPUpload2_Action();
    bool _Create401_Action();
    bool _Create400_Action();
    bool _Create403_Action();
    bool _List1Add_Action();
    bool _List1Delete_Action();
    bool _List1Who_Action();
    bool _CreateBlank_Action();

    // Fills a buffer with one row per record, cell i - 1 holding field i.
    static void PopulateListBox(ListBuffer &list, RecordSet records);

    // The working copy "htaccess.txt" in MyFolder.
    QString workingCopyPath() const;

    // --- main window frame ---
    // The maker's web address shown by the maker link.
    static QString makerAddress();
    // Whether the update-check switch asks for a check at opening: its
    // leading number is 1.
    static bool updateCheckWanted(const QString &switchText);
    void ShowMyFolder(const QString &path);
    // The text after the last "." of the item's name; empty without one.
    static QString GetExtension(const QString &path);

    // --- IP profiles ---
    // Gives a row added by the add-IP dialog its stored profile, if any.
    void ipProfileAdded(int row, const QString &address);
    // False while the stored profiles could not be read: saving then would
    // overwrite stored notes with the list's empty ones.
    bool ipProfilesRead = true;
    // The search text of the last search-bar tick; a row is selected only
    // when it changes, so a row the user picks stays picked.
    QString lastSearchText;

    // --- bookmarks ---
    // The cache row of the chosen bookmark; -1, after telling the user, when
    // there is none.
    int chosenBookmarkRow();
    void ToolItemSearch_Action();

    // --- fetching ---
    bool fetchedLatin1 = false;  // the fetched file was not UTF-8: write it back in Latin-1
    // The fetched lines the next Upload leaves out ("Line N: text"): a
    // top-level "deny from" with no host, which Apache refuses the file for.
    QStringList droppedLines;
    // Tells droppedLines, if any.
    void tellDroppedLines();
    // The IP list's addresses and, for each, the rule it was read from, as
    // the Upload builds the file from them.
    void listedRows(QStringList *addresses, QStringList *rules) const;
    void ToolItemAccess_Action();
    // The fetch palette's reports: the get line went out (the poll starts
    // with an empty length log); the server ended the transfer (its final
    // 226); the client counted the bytes it received. The poll completes
    // the fetch at its first tick that finds the working copy as long as
    // the client's count.
    void fetchGetSent();
    void fetchTransferEnded();
    void fetchTransferReported(qint64 bytes);
    // A write over the fetch's file was seen whole and its check not made
    // or not passed (its record stands): the fetch lists that file first.
    bool fetchListsTheFile() const;
    // That listing's entry for the file (none: not shown). Listed as it
    // was before that write, the web server reads it as it did: the record
    // is settled, and nothing warns of it again.
    void fetchListed(const std::optional<ftp::ListingEntry> &entry);
    // Ends a fetch that cannot finish (no reply, palette closed mid-way):
    // poll stopped, state cleared, partial working copy removed; the IP list
    // stays as it was.
    void cancelFetch();
    // The fetch failed (login refused, transfer refused or cut, local write
    // error): poll stopped, partial working copy removed; the IP list and
    // its state stay as they were.
    void fetchFailed();
    bool fetchRunning() const { return m_fetchRunning; }
    // Where the running fetch writes the site's file; it becomes the working
    // copy only once it is whole. Empty when no fetch runs.
    QString downloadPath() const { return m_downloadPath; }
    // True while the IP list is the one parsed from a completed fetch (the
    // working copy is that download); false from the next Access on.
    bool listFromCompletedFetch = false;
    // Row id (bookmark cache cell 11) of the bookmark that list came from.
    QString fetchedBookmarkId;
    // The site's file as that fetch read it (or as the last Upload to that
    // bookmark wrote it): Upload replaces only this file.
    std::optional<QByteArray> fetchedSiteFile;
    // That fetch found no such file, and the list is the file a cut direct
    // put was writing: Upload writes it only where there still is none.
    bool fetchedSiteGone = false;
    // The bookmark (row id) whose last Access found no access file, and that
    // file: Upload then says how to make one, not to Access. Empty once
    // another Access starts.
    QString missingFileBookmarkId;
    pending_writes::Record missingFile;
    // That file and the way to make one, as Access tells it and as Upload
    // (which writes only over a file Access read) tells it again.
    QString missingFileText(bool atUpload) const;

private:
    void startFetch();
    bool m_fetchRunning = false;
    void resetTransferReports();
    bool m_transferEnded = false;
    qint64 m_reportedBytes = -1;
    QString m_fetchBookmarkId;
    // The site's file the running fetch reads, as a record of a direct put
    // over it names it.
    pending_writes::Record m_fetchFile;
    // What the list shows of the fetched file (none: the server has no
    // such file) beside a record of a direct put over it: the file that put
    // was writing, where the server's is cut or gone. `told` gets what the
    // user is told of it. None: nothing to list.
    std::optional<QByteArray> listedFetch(const std::optional<QByteArray> &fetched, QString *told);
    // Lists a fetched file (or the file listed in its place): siteFile is
    // what the server holds, none where it holds no such file.
    void listFetched(const QByteArray &listed, bool fromFetch, const std::optional<QByteArray> &siteFile,
                     const QString &told);
    QString m_downloadPath;
    // Removes the running fetch's download, whole or not.
    void removeDownload();
    // Moves the whole download over the working copy; the system's reason
    // when it cannot.
    QString placeDownload();

public:

    // --- writing back ---
    // The bookmark-cache row the chooser selects; -1 at row 0.
    int selectedBookmarkRow() const;
    QString UploadTargetID;  // the bookmark the running upload goes to
    QByteArray UploadBytes;  // what the running upload writes there
    // The bookmark cells of an upload to another bookmark's site than the
    // list's: the upload first fetches that site's file, and the user is
    // asked, with what it holds that the list does not, whether to replace
    // it. Empty when none waits.
    QStringList otherSiteUpload;
    void askToReplaceOtherSite();
    // Where an upload fetches the site's file to compare it.
    QString siteCopyPath() const;
    // A file new to the server gets a mode the web server can read.
    void uploadChosenFile(const QString &localPath, const QString &remoteName);
    // The chosen bookmark can start a client (told when not).
    bool bookmarkUsable();

    // --- whois, update check, about ---

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void createControls();
};

}
