// Postmx.exe, the mail sender companion of the Vimo viewer.
//
// The viewer's Send command writes a mail job file and starts Postmx.exe /d with the file's
// path, quoted as one argument, and learns the outcome from the exit status and the log. This
// program reads the job, opens every attachment, sends one message over SMTP (reading the
// attachments as it goes), and appends one line about the attempt to the log the job names.

#include "MailJob.h"
#include "SendLog.h"
#include "SmtpSender.h"

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

enum ExitCode { kSent = 0, kSendFailed = 1, kBadInput = 2 };

constexpr char kUsage[] =
    "Usage: Postmx.exe [/d] JOBFILE\n"
    "Sends one mail as the Vimo viewer's Image Gift describes it in JOBFILE, a text file of\n"
    "lines (CR LF or LF):\n"
    "  1 the log file, 2 the SMTP server, 3 recipients (TAB-separated), 4 the sender,\n"
    "  5 the subject, 6 absolute attachment paths (TAB-separated), 7 and on the body.\n"
    "The server is host, host:port (smtp://, STARTTLS when offered) or a full URL such as\n"
    "smtp://user:password@mail.example.com:587 or smtps://mail.example.com.\n"
    "  /d      delete JOBFILE once it has been read\n"
    "JOBFILE is one argument: a path with blanks comes quoted, as the viewer quotes it.\n"
    "CURL_CA_BUNDLE in the environment names the certificate authorities TLS trusts.\n"
    "  --help  show this text\n"
    "One line per attempt is appended to the log file. Exit status: 0 sent, 1 the server or\n"
    "the network refused it, 2 bad job file, attachment or command line.\n";

// Closes libcurl's global state on every way out.
struct CurlLibrary {
  CurlLibrary() : ready(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~CurlLibrary() {
    if (ready) curl_global_cleanup();
  }
  CurlLibrary(const CurlLibrary&) = delete;
  CurlLibrary& operator=(const CurlLibrary&) = delete;
  const bool ready;
};

int Refuse(const postmx::MailJob& job, const std::string& jobName, const std::string& reason) {
  postmx::AppendLogLine(job.logPath, "not sent: " + reason, job.recipients,
                        job.attachmentPaths.size(), jobName);
  // Without a log file the line above already went to the standard error stream.
  if (!job.logPath.empty()) std::fprintf(stderr, "Postmx.exe: not sent: %s\n", reason.c_str());
  return kBadInput;
}

// Reads the job file and, with /d, deletes it: the job is this program's from its start, and
// whatever its fate no one else removes it. Only a regular file is ever deleted.
bool TakeJobFile(const std::string& jobPath, bool deleteJob, std::string& jobText) {
  std::string error;
  const bool jobRead = postmx::ReadJobFile(jobPath, jobText, error);
  std::error_code ignored;
  if (deleteJob && std::filesystem::is_regular_file(jobPath, ignored)) {
    std::filesystem::remove(jobPath, ignored);
  }
  if (!jobRead) {
    std::fprintf(stderr, "Postmx.exe: not sent: job file %s cannot be read: %s\n",
                 jobPath.c_str(), error.c_str());
  }
  return jobRead;
}

int SendJob(const std::string& jobText, const std::string& jobName) {
  postmx::MailJob job;
  std::string error;
  if (!postmx::ParseMailJob(jobText, job, error)) return Refuse(job, jobName, error);
  if (!postmx::IsMailUrl(postmx::ServerUrl(job.server))) {
    return Refuse(job, jobName,
                  "mail server on line 2 is neither host[:port] nor an smtp:// or smtps:// URL");
  }
  // Every attachment is opened and measured before the server is contacted: nothing is sent
  // half-built, and one too large is refused without being read.
  std::vector<postmx::Attachment> attachments;
  if (!postmx::OpenAttachments(job.attachmentPaths, attachments, error)) {
    return Refuse(job, jobName, error);
  }

  const CurlLibrary curlLibrary;
  if (!curlLibrary.ready) return Refuse(job, jobName, "libcurl cannot start");
  const postmx::SendResult result = postmx::SendMail(job, attachments);
  postmx::AppendLogLine(job.logPath, result.text, job.recipients, attachments.size(), jobName);
  if (result.sent) return kSent;
  std::fprintf(stderr, "Postmx.exe: %s\n", result.text.c_str());
  return kSendFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // A server that drops the connection must give an error result, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "/?")) {
    std::fputs(kUsage, stdout);
    return kSent;
  }
  const bool deleteJob = !arguments.empty() && (arguments[0] == "/d" || arguments[0] == "/D");
  if (deleteJob) arguments.erase(arguments.begin());
  if (arguments.size() != 1) {
    // Pieces of a path cut at its blanks are refused rather than guessed at: with /d, a guess
    // would delete whatever file it named.
    if (arguments.size() > 1) {
      std::fprintf(stderr, "Postmx.exe: not sent: %zu arguments where one job file was expected\n",
                   arguments.size());
    }
    std::fputs(kUsage, stderr);
    return kBadInput;
  }
  const std::string jobPath(arguments[0]);
  std::string jobText;
  if (!TakeJobFile(jobPath, deleteJob, jobText)) return kBadInput;
  return SendJob(jobText, jobPath.substr(jobPath.rfind('/') + 1));
}
