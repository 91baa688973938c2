import { render } from 'preact';

const root = document.getElementById('root');
if (!root) {
  throw new Error('the page has no #root element');
}
render(<h1>Orvex</h1>, root);
