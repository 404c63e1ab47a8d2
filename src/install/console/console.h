// The console installer instcon: reads NAME=value keywords (from its arguments and "@"
// command files) into the install context, runs one action and prints its progress.
#ifndef TW_INSTALL_CONSOLE_CONSOLE_H_
#define TW_INSTALL_CONSOLE_CONSOLE_H_

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup_context.h"

namespace tw::install {

constexpr char kLaunchCode[] = "QUILBOX";
// The joined keywords (and a command file's text) must fit this many characters.
constexpr size_t kCommandRoom = 4096;

enum class Action {
  none = 0,
  installServer,
  installClient,
  installCluster,
  removeServer,
  removeClient,
  removeCluster,
  installAlias,
  installLink
};

struct ConsoleRequest {
  SetupContext ctx{};
  Action action = Action::none;
  bool updateEnv = false;
  bool help = false;
  // The action keyword that chose the action, for the conflicting-options message.
  std::string actionKeyword;
  // What the scan reported and went on past (a command file that cannot be opened), for
  // people; printed before the run.
  std::string notes;
};

// The scanners of keyword text (arguments and command files). ConsoleNextKeyword skips
// blanks, line ends and '-' and reads the keyword at pos, up to '=', a blank, a line end or
// the end, passing over the character that ends it (*ended, '\0' at the end): upper-cased,
// but a command file's name after "@" as typed. Answers its length, 0 when no keyword is
// left. ConsoleNextValue reads the value at pos: quoted with an apostrophe or a double quote
// up to the same quote (not part of it), else up to a blank; a line end ends it either way;
// none at the end of text.
size_t ConsoleNextKeyword(std::string_view text, size_t& pos, std::string& keyword, char* ended);
std::optional<std::string> ConsoleNextValue(std::string_view text, size_t& pos);

// Map a value (any letter case) into the context: SNMP FULL/QUERY/NONE, TRANSLATION
// ENABLED/QMBCS/DISABLED, YES/NO. false with "invalid snmp value: ", "invalid text translate
// value: " or "invalid value: " and the value in error.
[[nodiscard]] bool ConsoleParseSnmp(const std::string& value, SetupContext& ctx,
                                    std::string& error);
[[nodiscard]] bool ConsoleParseTranslation(const std::string& value, SetupContext& ctx,
                                           std::string& error);
[[nodiscard]] bool ConsoleParseYesNo(const std::string& value, int32_t& flag, std::string& error);

// Records the action of an action keyword. false with "Error - conflicting options, ..."
// when one was recorded already, or "Unrecognized keyword: ..." for a keyword that is none.
[[nodiscard]] bool ConsoleSetAction(ConsoleRequest& request, const std::string& keyword,
                                    std::string& error);

// Reads a command file (name as typed) into *text within the command room. notOpened is
// noted in request.notes ("error opening cmdfile ...") and the scan goes on; refused (a
// file too long, or no regular file) has its reason in error.
enum class CommandFile { read, notOpened, refused };
[[nodiscard]] CommandFile ConsoleReadCommandFile(const std::string& name, ConsoleRequest& request,
                                                 std::string* text, std::string& error);

// Reads the keywords of args (the arguments after the launch code) into request. false when
// they are not usable: the reason, for people, is in error.
[[nodiscard]] bool ConsoleParse(const std::vector<std::string>& args, ConsoleRequest& request,
                                std::string& error);
// Runs the request's action, printing to out: the process's exit code (0 or 1).
[[nodiscard]] int ConsoleSetupRun(ConsoleRequest& request, FILE* out);
void ConsoleSetupHelp(FILE* out);
// The whole program: argv as the process got it. The exit code.
[[nodiscard]] int ConsoleSetupMain(int argc, char** argv, FILE* out);

}  // namespace tw::install

#endif  // TW_INSTALL_CONSOLE_CONSOLE_H_
