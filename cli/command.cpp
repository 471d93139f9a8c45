/*
 * Turns one command line into an exit status. Requests for help and unknown first words or options
 * are settled by hand; CLI11 then fills one options structure for each subcommand, and the
 * subcommand it parsed decides what runs. The code page option is one variable shared by the four
 * subcommands and is resolved only after parsing. Output names pass through a helper that makes
 * "-" an empty name. Failures of a run end in handlers that flush the results before they write
 * one line to the error stream.
 */
#include "cli/command.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <new>

#include <CLI/CLI.hpp>

#include "cli/console.h"
#include "cli/failure.h"
#include "cli/input.h"
#include "cli/subcommands.h"
#include "host/error.h"
#include "host/text.h"
#include "kestrow_version.h"

namespace kestrow::cli {

namespace {

std::string CodePageHelp() {
  return std::string("Code page of the file's text (default: KESTROW_CODEPAGE if set, else ") + DefaultCodePageText() +
         ")";
}

// A number that is given must be one the host converts. With none given, the result is
// host::AnsiCodePage() and the check is passed over.
uint32_t CodePage(const std::optional<uint32_t>& given) {
  if (!given) return host::AnsiCodePage();
  if (!host::IsSupportedCodePage(*given))
    FailUsage("--codepage " + std::to_string(*given) + ": not a code page this build converts");
  return *given;
}

// "-o -" and "--output -" name standard output, as leaving the option out does.
std::string OutputName(const std::string& name) { return IsStandardStream(name) ? std::string() : name; }

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(args, std::cin, out, err);
}

int RunCommand(const std::vector<std::string>& given, std::istream& in, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = given;
  CLI::App app(
      "Looks inside Kestrow collection files, checks what loading one would create, and turns them "
      "into JSON and back.",
      "kestrow");
  app.set_version_flag("--version", std::string("kestrow ") + KESTROW_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);

  std::optional<uint32_t> codePage;
  auto addCodePage = [&](CLI::App* sub) { sub->add_option("--codepage", codePage, CodePageHelp()); };

  ShowOptions show;
  CLI::App* showCmd = app.add_subcommand("show", "The header and a table of the items");
  showCmd->add_option("FILE", show.file, "A collection file; - for standard input")->required();
  showCmd->add_option("--limit", show.limit, "How many items to list; 0 lists all")
      ->default_val(50)
      ->check(CLI::Validator(
          [](const std::string& text) {
            // CLI11 takes an empty result as success and other text as the error. Only a leading
            // minus is judged here: "-5" gives "takes 0 (all) or more, not -5", while "abc" is
            // left to the conversion into limit's type.
            return !text.empty() && text[0] == '-' ? "takes 0 (all) or more, not " + text : std::string();
          },
          "", "not negative"));
  addCodePage(showCmd);

  CheckOptions check;
  CLI::App* checkCmd =
      app.add_subcommand("check",
                         "Decodes the whole file as Load would, without creating any object; lists the classes whose "
                         "objects loading it creates. Exit status 1 when Load would fail or drop a record.");
  checkCmd->add_option("FILE", check.file, "A collection file; - for standard input")->required();
  addCodePage(checkCmd);

  ExportOptions exportOptions;
  CLI::App* exportCmd =
      app.add_subcommand("export", "The whole file as JSON that import turns back into the same bytes");
  exportCmd->add_option("FILE", exportOptions.file, "A collection file; - for standard input")->required();
  exportCmd->add_option("-o,--output", exportOptions.output, "The JSON file to write; - or none for standard output");
  exportCmd->add_flag("-f,--force", exportOptions.force, "Replace the output file if it exists");
  addCodePage(exportCmd);

  ImportOptions importOptions;
  CLI::App* importCmd = app.add_subcommand("import", "A collection file from the JSON that export writes");
  importCmd->add_option("IN", importOptions.input, "The JSON file; - for standard input")->required();
  importCmd->add_option("-o,--output", importOptions.output, "The collection file to write; - for standard output")
      ->required();
  importCmd->add_flag("-f,--force", importOptions.force, "Replace the output file if it exists");
  importCmd->add_option("--codepage", codePage,
                        "Code page of the file's text (default: the JSON's \"codepage\", else as for the other "
                        "subcommands)");

  CLI::App* subcommands[] = {showCmd, checkCmd, exportCmd, importCmd};
  auto subcommandNamed = [&](const std::string& name) -> CLI::App* {
    for (CLI::App* sub : subcommands)
      if (sub->check_name(name)) return sub;
    return nullptr;
  };
  const char kSubcommands[] = "show, check, export, import or help";
  if (!args.empty() && args[0] == "help") {
    // "kestrow help" and "kestrow help SUBCOMMAND" are --help of the command or the subcommand.
    if (args.size() > 2 || (args.size() == 2 && subcommandNamed(args[1]) == nullptr)) {
      // With too many words the last one is named: "help show extra" complains of "extra".
      err << "kestrow: help: \"" << args.back() << "\" is not a subcommand: " << kSubcommands << "\n";
      return kExitUsage;
    }
    // The rewritten arguments pass through the checks below like typed ones: "help show" becomes
    // "show --help".
    args = args.size() == 1 ? std::vector<std::string>{"--help"} : std::vector<std::string>{args[1], "--help"};
  }
  // Checked ahead of CLI11 so that the message can list the subcommands. An empty first argument
  // or a lone "-" passes this check and the next, and is left to the parser.
  if (!args.empty() && !args[0].empty() && args[0][0] != '-' && subcommandNamed(args[0]) == nullptr) {
    err << "kestrow: \"" << args[0] << "\" is not a subcommand: " << kSubcommands << "\n";
    return kExitUsage;
  }
  if (!args.empty() && args[0].size() > 1 && args[0][0] == '-' && args[0] != "-h" && args[0] != "--help" &&
      args[0] != "--version") {
    // Cut at the equals sign, so "--foo=1" is reported as "--foo"; without one, find gives npos
    // and the whole argument is kept.
    const std::string option = args[0].substr(0, args[0].find('='));
    err << "kestrow: unknown option \"" << option << "\" (kestrow --help lists the options and subcommands)\n";
    return kExitUsage;
  }
  try {
    // CLI11 takes a vector of arguments from its back, so they go in reversed: {"show", "FILE"}
    // becomes {"FILE", "show"}.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as exceptions too, with the exit code Success; their text
    // goes to out and the status is 0.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(e, out, err);
      return kExitOk;
    }
    std::string what = e.what();
    // A message may span lines, while callers are promised one line for each error.
    std::replace(what.begin(), what.end(), '\n', ' ');
    err << "kestrow: ";
    // The subcommand the error is about, if the line named one.
    const CLI::App* about = nullptr;
    for (const CLI::App* sub : subcommands)
      if (sub->parsed()) about = sub;
    if (about != nullptr)
      err << about->get_name() << ": " << what << " (kestrow " << about->get_name() << " --help lists its options)\n";
    else
      err << what << " (kestrow --help lists the subcommands)\n";
    return kExitUsage;
  }

  try {
    if (showCmd->parsed()) {
      // CodePage may refuse the number, so it is called inside the try and the refusal leaves
      // through the Failure handler.
      show.codePage = CodePage(codePage);
      Show(show, in, out);
    } else if (checkCmd->parsed()) {
      check.codePage = CodePage(codePage);
      Check(check, in, out);
    } else if (exportCmd->parsed()) {
      exportOptions.codePage = CodePage(codePage);
      exportOptions.output = OutputName(exportOptions.output);
      Export(exportOptions, in, out);
    } else if (importCmd->parsed()) {
      // Import is told of a code page only if the option was given. Passing the default here would
      // override the "codepage" that the JSON names.
      if (codePage) importOptions.codePage = CodePage(codePage);
      importOptions.output = OutputName(importOptions.output);
      Import(importOptions, in, out);
    }
    return kExitOk;
  } catch (const Failure& f) {
    // Results written before the failure come out ahead of the error line when both streams share
    // a terminal.
    out.flush();
    err << "kestrow: " << f.what() << "\n";
    return f.Status();
  } catch (const std::bad_alloc&) {
    out.flush();
    err << "kestrow: out of memory\n";
    return kExitInvalid;
  } catch (const host::Error& e) {
    out.flush();
    err << "kestrow: " << ToUtf8(e.Description()) << "\n";
    return kExitInvalid;
  }
}

}  // namespace kestrow::cli
