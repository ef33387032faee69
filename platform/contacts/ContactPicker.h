#pragma once

#include "platform/contacts/Contact.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QRect>

#include <memory>

class ContactPicker;
class ContactStore;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// Told what the user did in a contact picker. Both calls are optional.
class ContactPickerDelegate {
public:
  virtual ~ContactPickerDelegate() = default;
  // A card was chosen; the picker closes right after.
  virtual void contactPicker(ContactPicker *picker, const Contact &didSelectContact);
  // The picker has closed (after a choice, Escape, a click elsewhere or close()). Called once.
  virtual void contactPickerDidClose(ContactPicker *picker);
};

// The edge of the anchor rectangle next to which the picker prefers to open.
enum class RectEdge { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };

// A transient popover listing the address book's cards: a search field that narrows the list by name
// (every typed word begins a word of the given or family name, ignoring letter case), the list, and
// Choose. A double click or Return chooses the highlighted card. It reads the address book each time
// it is shown, so cards added elsewhere meanwhile are there.
class ContactPicker : public QFrame {
  Q_OBJECT
public:
  // The picker reads `store` when given (not owned; it must outlive the picker), else the default one.
  explicit ContactPicker(ContactStore *store = nullptr);
  ~ContactPicker() override;

  ContactPickerDelegate *delegate() const { return _delegate; }
  void setDelegate(ContactPickerDelegate *delegate) { _delegate = delegate; }

  // Shows the picker beside `rect` (in `view`'s coordinates). With MaxY it opens above the
  // rectangle (the platform's y axis points up), with MinY below; it turns to the other side when the
  // screen has no room there.
  void showRelativeToRect(const QRect &rect, QWidget *view, RectEdge preferredEdge);
  void close();

  // The cards listed now, in their order.
  QList<Contact> listedContacts() const { return _listed; }
  QLineEdit *searchField() const { return _search; }
  QListWidget *contactList() const { return _list; }
  QPushButton *chooseButton() const { return _choose; }
  // Chooses the listed card at `row` as a click on Choose would.
  void chooseContactAtRow(int row);

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  void reloadCards();
  void filter();
  void chooseCurrent();
  void finish();

  ContactStore *_store = nullptr;
  std::unique_ptr<ContactStore> _ownStore;
  ContactPickerDelegate *_delegate = nullptr;
  QList<Contact> _cards;
  QList<Contact> _listed;
  QLineEdit *_search = nullptr;
  QListWidget *_list = nullptr;
  QLabel *_status = nullptr;
  QPushButton *_choose = nullptr;
  bool _closed = true;
};
