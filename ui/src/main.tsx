import { render } from 'preact';
import { Root } from './app/Root';

const root = document.getElementById('root');
if (!root) {
  throw new Error('the page has no #root element');
}
render(<Root />, root);
