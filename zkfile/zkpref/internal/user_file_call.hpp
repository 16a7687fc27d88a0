// The one path by which a store's handling of its user file talks to the
// format's callbacks: the settings machinery calls them with nothing but a
// device and a map, inside a call that the store makes on its own thread.
#ifndef HESTREL_ZKPREF_INTERNAL_USER_FILE_CALL_HPP
#define HESTREL_ZKPREF_INTERNAL_USER_FILE_CALL_HPP

#include <cstddef>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QSettings>
#include <QtCore/QString>

#include "zkpref/internal/file_bytes.hpp"

namespace hestrel::zkpref {

class CopyRecord;

// Filled by the store before one call of the settings machinery on its user
// file (constructing the settings object, or QSettings::sync), read back by
// the store afterwards. Installed for that call by UserFileCallScope.
struct UserFileCall {
  enum class Read {
    not_asked,   // the machinery took the file's keys from its own cache
    parsed,      // the file's bytes were read and parsed
    damaged,     // the bytes were read and do not parse
    unreadable,  // the bytes could not be read: no judgement on the file
  };

  // In: the file as the settings machinery names it (QSettings::fileName).
  QString file_name;
  // In: the file as the store read it under its lock. A read of that very
  // file (same identity) takes these bytes, or their map, instead of reading
  // again. Null when the store read nothing.
  FileContent *content = nullptr;
  // In: where a write records its temporary copy before the first byte;
  // null when no write is expected to need one.
  CopyRecord *copies = nullptr;
  // In: an opening only reads, so the write that the settings machinery
  // makes of changes pending in the process as an object is made is refused.
  bool refuse_write = false;
  // In: the file as the store read it under its own lock. The machinery
  // writes only while it holds its own lock beside the file, after its
  // read; a write then finds the file still this one, or is refused: a
  // writer that takes only the machinery's lock (a plain settings object,
  // a store whose temporary folder differs) changed it after the store read.
  std::optional<FileIdentity> write_over;

  // Out.
  // Whether a write was refused for either reason above.
  bool write_refused = false;
  // The copy a write allowed went to, which becomes the file: a file found
  // at the name afterwards is this one only while it has the copy's inode.
  std::optional<FileIdentity> written_copy;
  Read read = Read::not_asked;
  bool wrote = false;
  // Whether the map last read or written held keys; unset when neither ran.
  std::optional<bool> held_keys;
  // The bytes_hash() of what the machinery last took as the file's content
  // in this call: the bytes it parsed, or those it handed over for writing.
  std::optional<std::size_t> bytes_hash;
};

// A call on file_name (the file as the settings machinery names it), with
// the bytes the store read and where a write records its copy.
inline UserFileCall call_on(const QString &file_name, FileContent *content, CopyRecord *copies) {
  UserFileCall call;
  call.file_name = file_name;
  call.content = content;
  call.copies = copies;
  return call;
}

// A call in which the machinery may read but never write: an opening, or
// objects that go.
inline UserFileCall reading_only(const QString &file_name) {
  UserFileCall call = call_on(file_name, nullptr, nullptr);
  call.refuse_write = true;
  return call;
}

// Whether the write the machinery is about to make to device may go on (see
// refuse_write and write_over); notes a refusal, or the copy, in call.
bool write_allowed(UserFileCall &call, const QIODevice &device);

// A hash of a user file's bytes, seeded per process, so that no file can be
// made to collide with what the settings machinery last read or wrote.
std::size_t bytes_hash(const QByteArray &bytes);

// Makes call the context of the callbacks on this thread while it lives,
// and gives back the one it replaced. The settings machinery calls them
// synchronously in the calling thread, so a scope around one call covers
// exactly that call.
class UserFileCallScope {
 public:
  explicit UserFileCallScope(UserFileCall &call);
  UserFileCallScope(const UserFileCallScope &) = delete;
  UserFileCallScope &operator=(const UserFileCallScope &) = delete;
  ~UserFileCallScope();

 private:
  UserFileCall *outer_;
};

// The context that covers device: a call in scope on this thread whose file
// is device's file. Null for every other device.
UserFileCall *user_file_call_for(const QIODevice &device);

}  // namespace hestrel::zkpref

#endif
