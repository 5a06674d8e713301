#pragma once

// Gives the console the serial port that the command line names, if it names one.
void setup_early_console();

// Programs the UART and makes it the console's. Neither argument is 0.
void serial_port_setup(int port, int baud);
