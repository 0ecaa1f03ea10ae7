// ASCII upload (F5).
#pragma once

void send_ascii_file();
