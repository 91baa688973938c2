// The screens the root chooses between.
import type { ComponentType } from 'preact';
import { Workspace } from '../workspace/Workspace';
import { BackupScreen } from './entry/BackupScreen';
import { LoginScreen } from './entry/LoginScreen';
import { OnboardingScreen } from './entry/OnboardingScreen';
import { StartErrorScreen } from './entry/StartErrorScreen';
import { StartingScreen } from './entry/StartingScreen';
import { UnlockScreen } from './entry/UnlockScreen';
import type { ScreenName, ScreenProps } from './screen';

/** Each screen takes the part of the root's shared state it uses. */
export type ScreenComponents = Record<ScreenName, ComponentType<ScreenProps>>;

export const kDefaultScreens: ScreenComponents = {
  starting: StartingScreen,
  'start-error': StartErrorScreen,
  onboarding: OnboardingScreen,
  unlock: UnlockScreen,
  backup: BackupScreen,
  login: LoginScreen,
  workspace: Workspace,
};
