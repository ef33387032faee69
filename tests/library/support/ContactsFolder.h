#pragma once

// A folder of vCard files that the address book reads while the object lives.

#include "platform/contacts/ContactStore.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace library_test {

class ContactsFolder {
public:
  explicit ContactsFolder(const QString &path) : _path(path) {
    QDir().mkpath(path);
    UserDefaults::standardUserDefaults()->setString(path, ContactsFolderPathUserDefault);
  }
  ~ContactsFolder() {
    UserDefaults::standardUserDefaults()->removeObjectForKey(ContactsFolderPathUserDefault);
  }
  ContactsFolder(const ContactsFolder &) = delete;
  ContactsFolder &operator=(const ContactsFolder &) = delete;

  // Writes (or rewrites) the card `uid` with the given and family name.
  void writeCard(const QString &uid, const QString &given, const QString &family) {
    QFile out(_path + "/" + uid + ".vcf");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nN:%2;%3;;;\r\nEND:VCARD\r\n")
                  .arg(uid, family, given)
                  .toUtf8());
  }

private:
  QString _path;
};

} // namespace library_test
