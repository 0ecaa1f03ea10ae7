// DOS system services: clock, environment, running a program, exit and
// the idle call.
#include "pc/machine_impl.h"
#include "pc/pc.h"

int32_t pc_time() {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  return static_cast<int32_t>(m.system.now_seconds());
}

PcDateTime pc_localtime(int32_t t) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  return m.system.local_time(t);
}

const char* pc_getenv(const char* name) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  if (!name) return nullptr;
  return m.system.getenv(name);
}

int pc_spawn(const char* path) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  if (!path || !*path) return -1;
  m.flush_lines();
  // The child may run for long: what was written is on disk meanwhile.
  m.files.flush_written();
  if (m.frame_changed()) m.present(m.system.monotonic_ms());
  const int status = m.system.run_program(path);
  // The child drew on the user's terminal: the next frame shows everything.
  m.repaint = true;
  return status;
}

void pc_exit(int status) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.finish();
  throw pc::ProgramExit{status};
}

void pc_idle() {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  m.program_idle();
}
