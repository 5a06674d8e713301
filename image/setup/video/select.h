#pragma once

// Sets the mode that vid_mode or the user asks for, and describes the screen in setup_params.
void select_video_mode();
