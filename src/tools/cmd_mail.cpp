// tolvoctl mail: list the XLSX attachments of a Zimbra folder, or download
// one. The password is read from standard input (without echo on a
// terminal), never from the command line, and lives only in memory.
#include <chrono>
#include <filesystem>

#include "base/context.h"
#include "base/encoding.h"
#include "base/json.h"
#include "base/strings.h"
#include "mailbox/mailbox.h"
#include "platform/file.h"
#include "platform/secret_input.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace tolvo::tools {
namespace {

constexpr std::string_view kUsage =
    "mail list --server URL --user ADDRESS --folder NAME [--ca-file PEM]\n"
    "       tolvoctl mail fetch --server URL --user ADDRESS --id ID --part PART --name NAME "
    "--out FILE [--ca-file PEM]\n"
    "       (the password is read from standard input)";

// The desktop gives a whole mail request the same time.
constexpr auto kRequestDeadline = std::chrono::seconds(90);

struct Session {
  net::Client client;
  std::string password;
};

Result<Session> open(const Flags& flags) {
  auto client = mailbox::NewClient(flags.get("ca-file").value_or(""));
  if (!client) return Fail(client.error());
  auto password = platform::ReadSecretLine();
  if (!password) return Fail(password.error());
  return Session{std::move(*client), std::move(*password)};
}

json::Value attachmentJSON(const mailbox::Attachment& a) {
  json::Value v = json::Value::Object();
  v.set("id", a.ID);
  v.set("part", a.Part);
  v.set("subject", a.Subject);
  v.set("sender", a.Sender);
  v.set("date", a.Date);
  v.set("name", a.Name);
  return v;
}

// The file appears whole or not at all: written beside the target, flushed,
// then moved over it. The temporary's name has a random part, so neither a
// leftover of an interrupted fetch nor another fetch to the same name can
// stand in its way, and it is removed on every failure after it was made.
Status writeOut(const std::filesystem::path& out, std::string_view bytes) {
  auto id = NewRandomID();
  if (!id) return Fail(id.error());
  std::filesystem::path tmp = out;
  tmp += Str(".", *id, ".partial");
  auto f = platform::NewFile::CreateExclusive(tmp);
  if (!f) return Fail(f.error());
  Status st = f->WriteAll(bytes);
  if (st) st = f->Sync();
  Status closed = f->Close();
  if (st && !closed) st = closed;
  if (st) st = platform::ReplaceDurably(tmp, out);
  if (!st) {
    (void)platform::RemoveFile(tmp);
    return st;
  }
  return OK();
}

int list(std::span<const std::string> args) {
  auto flags = ParseFlags(args, {"server", "user", "folder", "ca-file"});
  if (!flags || !flags->positional.empty()) return Usage(kUsage);
  auto server = flags->get("server"), user = flags->get("user"), folder = flags->get("folder");
  if (!server || !user || !folder) return Usage(kUsage);
  auto session = open(*flags);
  if (!session) return FailWith(session.error());
  Context ctx = Context::Background().WithTimeout(kRequestDeadline);
  auto found = mailbox::List(ctx, session->client, *server, *user, session->password, *folder);
  session->password.assign(session->password.size(), '\0');
  if (!found) return FailWith(found.error());
  json::Value out = json::Value::Array();
  for (const auto& a : *found) out.push(attachmentJSON(a));
  return PrintJSON(out);
}

int fetch(std::span<const std::string> args) {
  auto flags = ParseFlags(args, {"server", "user", "id", "part", "name", "out", "ca-file"});
  if (!flags || !flags->positional.empty()) return Usage(kUsage);
  auto server = flags->get("server"), user = flags->get("user"), id = flags->get("id"),
       part = flags->get("part"), name = flags->get("name"), out = flags->get("out");
  if (!server || !user || !id || !part || !name || !out) return Usage(kUsage);
  auto session = open(*flags);
  if (!session) return FailWith(session.error());
  mailbox::Attachment a;
  a.ID = *id;
  a.Part = *part;
  a.Name = *name;
  Context ctx = Context::Background().WithTimeout(kRequestDeadline);
  auto bytes = mailbox::Fetch(ctx, session->client, *server, *user, session->password, a);
  session->password.assign(session->password.size(), '\0');
  if (!bytes) return FailWith(bytes.error());
  if (auto st = writeOut(PathArg(*out), *bytes); !st) return FailWith(st.error());
  json::Value v = json::Value::Object();
  v.set("bytes", static_cast<long long>(bytes->size()));
  return PrintJSON(v);
}

}  // namespace

std::string_view MailForms() { return kUsage; }

int CmdMail(std::span<const std::string> args) {
  if (args.empty()) return Usage(kUsage);
  if (args[0] == "list") return list(args.subspan(1));
  if (args[0] == "fetch") return fetch(args.subspan(1));
  return Usage(kUsage);
}

}  // namespace tolvo::tools
