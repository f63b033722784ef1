// Runs a program the way a shell or an editor does: arguments, environment
// changes, standard input, and the captured outputs and exit status.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarno_lsp::testing {

struct ProcessOptions {
  std::vector<std::string> args;  // without the program
  // A value sets the variable, none unsets it; everything else is inherited.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  std::string input;                        // written to standard input, which is then closed
  std::filesystem::path input_file;         // when set, standard input is this file instead (a redirection)
  bool keep_input_open = false;             // leave standard input open until `wait`
  bool close_output = false;                // standard output is a pipe nobody reads
  bool error_to_terminal = false;           // standard error is a pseudo-terminal
  std::filesystem::path working_directory;  // empty: the caller's
  // The most bytes a file the process writes may hold (and no core file):
  // past it a write kills the process with SIGXFSZ, or fails when
  // `ignore_file_size_signal` is set.
  std::optional<std::uint64_t> file_size_limit;
  bool ignore_file_size_signal = false;
};

struct ProcessResult {
  std::optional<int> exit_status;  // none when a signal ended the process
  int signal = 0;
  std::string out;
  std::string err;
  long peak_memory_kib = 0;  // the most resident memory the process had
};

class Process {
 public:
  Process(const std::filesystem::path& program, const ProcessOptions& options);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  // Waits until the process sleeps in a blocking call (on Linux); false when
  // it ended or did not sleep within the tests' limit for an event.
  bool wait_until_blocked() const;
  // Waits until the process ends by itself, its input still open and its
  // outputs unread; false when it did not within the tests' limit for an event.
  bool wait_until_ended() const;
  // Closes standard input, collects both outputs and waits for the end.
  ProcessResult wait();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  bool waited_ = false;
};

ProcessResult run_process(const std::filesystem::path& program, const ProcessOptions& options);

}  // namespace tarno_lsp::testing
