// The service's protection against a write made twice: a write that carries a requestid the service has
// seen before for the company is answered with the first answer and changes nothing.
//
// A requestid belongs to what is written, not to one exchange: the composed request, the upload of one file
// to one record, the e-mailing of one invoice to one address, one batch page. The controller keeps it until
// an exchange of that write is answered (a batch page: until its queue is emptied), so that a script that
// executes the same write again after its answer was lost (a dropped connection, a time-out) sends the same
// id and gets the first answer. A resend inside one exchange (throttling, a connection that died under it)
// reuses the URL, and so the id, too.
#pragma once

#include <string>

// A fresh random UUID in its usual text form.
std::string NewRequestId();

// `url` with a "requestid" query parameter of `id` appended.
std::string WithRequestId(const std::string& url, const std::string& id);

// The requestid kept for one kind of write until an exchange of it is answered: the same id as long as the
// write is the same (the same key), a fresh one for another.
class KeptRequestId {
 public:
  // The id for the write `key` stands for.
  const std::string& For(const std::string& key);
  // The write was answered (or changed): the next one gets a fresh id.
  void Forget();

 private:
  std::string key_;
  std::string id_;
};
