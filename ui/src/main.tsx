import { render } from 'preact';
import { Root } from './app/Root';
import { createWebKitBridge } from './bridge/bridge';
import { UpdatePanel } from './updates/UpdatePanel';

const root = document.getElementById('root');
if (!root) {
  throw new Error('the page has no #root element');
}
// One bridge for the page: it owns the event function the back end calls.
const bridge = createWebKitBridge();
render(
  <UpdatePanel bridge={bridge}>
    <Root bridge={bridge} />
  </UpdatePanel>,
  root,
);
