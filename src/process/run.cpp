// Running a child to its end.
#include "process/run.h"

#include "fs/descriptor_io.h"

namespace lumencrop {

Result<FinishedRun> run_to_end(SpawnOptions options, std::string_view input,
                               const StepMessages& messages) {
  const bool feed = options.stdin_mode == Stdio::pipe && !options.stdin_from.valid();
  const bool read = options.stdout_mode == Stdio::pipe;
  auto child = Child::spawn(std::move(options));
  if (!child) return fail(child.error().context(messages.start));
  if (feed) {
    const FileDescriptor in = child->take_stdin();
    if (auto written = write_all(in.get(), input); !written) {
      return fail(written.error().context(messages.feed));
    }
  }
  FinishedRun run;
  if (read) {
    auto output = read_all(child->take_stdout().get());
    if (!output) return fail(output.error().context(messages.read));
    run.output = std::move(*output);
  }
  auto status = child->wait();
  if (!status) return fail(status.error().context(messages.wait));
  run.status = *status;
  return run;
}

}  // namespace lumencrop
