#include "app/cmdline_help.h"

namespace velmora {

bool IsHelpRequest(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (argument == "--help" || argument == "-h") return true;
  return false;
}

std::string ExitCodeTableText() {
  return "Exit codes:\n"
         "  0  every item of the session succeeded (without session=: both logons did)\n"
         "  1  the logon, the session file or an item failed, or the log file could not\n"
         "     be written\n"
         "  2  usage error: the arguments could not be used\n"
         "  3  the run finished, but the destination refused rows or the run was stopped\n";
}

std::string CmdLineHelpText(std::string_view programName) {
  const std::string name(programName);
  return "Usage: " + name + " session=FILE [logfile=FILE] [logon arguments]\n" +
         "       " + name + " --help\n"
         "\n"
         "Runs a saved conversion session without a window: logs on to the DBF folder\n"
         "and to the MongoDB server, runs every item of the session and writes the\n"
         "progress, the totals and any errors to the log file.\n"
         "\n"
         "Arguments are name=value (names in any case; when a name is given twice, the\n"
         "first counts; put quotes around values with blanks, as the shell needs):\n"
         "  session=FILE          the session file to run (.uld, .ulq, .uls or .ula);\n"
         "                        without it the program only logs on\n"
         "  logfile=FILE          the log file, appended to; without it nothing is logged\n"
         "\n"
         "Logon arguments. When any argument name contains \"database\" or \"server\",\n"
         "or mongo_uri is given, both logons are taken from the arguments; otherwise\n"
         "from the session file's [SourceDB] and [TargetDB] sections (written by\n"
         "Create Batch File).\n"
         "  dbf_database=FOLDER   the folder of the DBF tables\n"
         "  dbf_format=NAME       dfAuto, dfdBaseIII, dfdBaseIV, dfdBaseV, dfdBaseVII,\n"
         "                        dfFoxPro2, dfVisualFoxPro, dfHiPerSix, dfCodebase,\n"
         "                        dfClipper\n"
         "  dbf_unicode=BOOL      True or False (default False)\n"
         "  dbf_codepage=CP       code page of the tables that name none (language\n"
         "                        driver 0 and no .cpg file beside them): a number\n"
         "                        (866, 1251, 950, ...) or a name (CP866, UTF-8,\n"
         "                        dpCyrillicDOS, ...); without it such tables are read\n"
         "                        as UTF-8, else Windows-1252\n"
         "  dbf_max_memo_size=N   the largest memo value read, in bytes or with K, M\n"
         "                        or G (default 16M); a larger one is read as null\n"
         "  dbf_read_beyond_header_count=BOOL\n"
         "                        True reads the whole records a table file holds\n"
         "                        also where its header counts fewer or more\n"
         "  dbf_username=NAME     dbf_password=TEXT\n"
         "  mongo_host=HOST       the MongoDB server (default localhost)\n"
         "  mongo_port=PORT       its port (default 27017)\n"
         "  mongo_database=NAME   the database (default test)\n"
         "  mongo_username=NAME   mongo_password=TEXT\n"
         "  mongo_uri=URI         a mongodb:// connection string, in place of the\n"
         "                        mongo_host, mongo_port and mongo_database arguments\n"
         "\n"
         "Environment:\n"
         "  VELMORA_DBF_PASSWORD    the DBF logon password, when no argument or section\n"
         "                          gives one\n"
         "  VELMORA_MONGO_PASSWORD  the MongoDB password, when no argument or section\n"
         "                          gives one\n"
         "  (prefer these to *_password= arguments, which other users can see in the\n"
         "  process list)\n"
         "\n" +
         ExitCodeTableText() +
         "\n"
         "Example:\n"
         "  " + name + " session=/home/ann/orders.uld logfile=/home/ann/orders.log\n";
}

}  // namespace velmora
