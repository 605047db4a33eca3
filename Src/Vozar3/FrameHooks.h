#pragma once
// The hooks the session gives the board around each frame's drawing (the presenter's frame
// bracket): the board calls no renderer in a frame whose screen could not be prepared.
// Until a session installs its own, every frame is drawn. (Src/Session/GameScreen.* is the
// game window itself.)

using GameScreenBegin = bool (*)();
using GameScreenEnd = void (*)();

bool BeginGameScreenFrame();
void EndGameScreenFrame();
void SetGameScreenHooks(GameScreenBegin begin, GameScreenEnd end);
