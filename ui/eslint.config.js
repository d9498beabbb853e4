import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The page's floors. The ground floor (the files of src/ itself, rules/)
// imports no feature; each feature folder imports the ground floor and the
// features listed under it; page/ and App.tsx gather them all. Tests and the
// test helpers of src/test/ may mount anything.
const FEATURES = {
  kill: [],
  log: ['kill'],
  drawer: ['kill', 'log'],
  history: ['log'],
  table: [],
  ai: [],
};
const ABOVE_GROUND = [...Object.keys(FEATURES), 'page', 'App'];

/** The import patterns of the folders in `names`, as written from a file one folder below src/. */
const folders = (names, from) => names.flatMap((name) => [`${from}${name}`, `${from}${name}/*`]);

function floor_rule(files, forbidden) {
  return {
    files,
    ignores: ['**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: forbidden,
              message: 'A folder of the page imports only the ground floor and the features below it.',
            },
          ],
        },
      ],
    },
  };
}

const floors = [
  floor_rule(['src/*.{ts,tsx}'], folders(ABOVE_GROUND, './')),
  floor_rule(['src/rules/**/*.{ts,tsx}'], folders(ABOVE_GROUND, '../')),
  ...Object.entries(FEATURES).map(([folder, below]) =>
    floor_rule(
      [`src/${folder}/**/*.{ts,tsx}`],
      folders(
        ABOVE_GROUND.filter((name) => name !== folder && !below.includes(name)),
        '../',
      ),
    ),
  ),
];
// App.tsx and main.tsx stand above everything.
floors[0].ignores.push('src/App.tsx', 'src/main.tsx');

export default tseslint.config(
  { ignores: ['node_modules'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser, ...globals.node },
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      'no-restricted-syntax': [
        'error',
        {
          selector: 'ImportExpression',
          message: 'The page is one script: no dynamic imports.',
        },
      ],
    },
  },
  ...floors,
  {
    files: ['**/*.js', '**/*.mjs'],
    extends: [js.configs.recommended],
    languageOptions: { globals: { ...globals.node } },
  },
);
