// Program entry: bring the application up, build the main window and run until it closes.
#include "UPrincipal.h"
#include "platform/Backend.h"

int main() {
  auto backend = platform::CreateBackend();
  toolkit::TApplication application(*backend);
  toolkit::Application->Initialize();
  toolkit::Application->MainFormOnTaskBar = true;
  toolkit::Application->CreateForm(Form6);
  toolkit::Application->Run();
  return 0;
}
